#pragma once

#include <cstdint>
#include <string>

// A window's settings, applied together by Window::ApplySettings. The members
// stand in the order in which they are applied.
struct WindowSettings {
  struct Rgb {
    std::uint8_t Red = 255;
    std::uint8_t Green = 255;
    std::uint8_t Blue = 255;
  };

  // Placement, Frame, Composite, LiveResize and MacProcID are codes of
  // window systems this toolkit does not have: they are kept, so a caller
  // reads back what it set, and change nothing on screen.
  std::int32_t Placement = 0;
  std::int32_t Width = 300;
  std::int32_t Height = 300;
  std::int32_t MinWidth = 64;
  std::int32_t MinHeight = 64;
  std::int32_t MaxWidth = 32000;
  std::int32_t MaxHeight = 32000;
  std::int32_t Frame = 0;
  bool Composite = false;
  bool HasBackColor = false;
  Rgb BackColor;
  std::string Title;
  bool Visible = true;
  bool FullScreen = false;
  bool MenuBarVisible = true;
  bool CloseButton = true;
  bool Resizeable = true;
  bool LiveResize = true;
  bool MaximizeButton = true;
  bool MinimizeButton = true;
  std::int32_t MacProcID = 0;
};

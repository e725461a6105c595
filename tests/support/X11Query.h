#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// What the X server of the current DISPLAY says, asked with the standard
// X utilities (xwininfo, xprop, xdotool). Window ids are numbers here,
// whichever base the tool printed them in.
using WindowId = unsigned long;

// Where a window stands, as the X server reports it.
struct WindowGeometry {
  WindowId id = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool mapped = false;  // viewable: mapped, and so are its ancestors
};

// The screen is 1280x800, as XServer makes it.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

// No pixel of it on the screen.
[[nodiscard]] bool WhollyOffScreen(const WindowGeometry& geometry);

// A window's geometry, from "xwininfo" with these selecting arguments
// ("-id", "0x…" or "-name", "Polling"), or nothing when there is none.
std::optional<WindowGeometry> QueryWindow(const std::vector<std::string>& select);

// The window that has the keyboard focus, or 0 for none.
WindowId FocusedWindow();
// The root window's _NET_CLIENT_LIST: the windows the window manager manages.
std::vector<WindowId> ClientList();
// The windows that carry this _NET_WM_PID.
std::vector<WindowId> WindowsOfPid(pid_t pid);
// The child of the root window that holds this window: the window itself,
// or the frame a window manager put it in.
WindowId TopLevelOf(WindowId window);

[[nodiscard]] std::string Hex(WindowId window);

// Whether some client owns CLIPBOARD, asked of the X server alone: unlike
// a paste, it costs an owner that serves a set number of requests nothing.
[[nodiscard]] bool ClipboardHasOwner();
// The same for any X selection, by its name.
[[nodiscard]] bool SelectionHasOwner(const std::string& selection);

#pragma once

#include <chrono>
#include <optional>
#include <string>

// The clipboard of a Wayland session, read through the compositor's
// data-control protocol (ext-data-control-v1, or wlr-data-control-unstable-v1
// where that is all there is). Such a read needs no surface and no keyboard
// focus, where the core protocol serves the selection to the focused client
// only, and a hidden watchdog never has the focus.
class WaylandClipboard {
 public:
  // The selection's text: the empty text when the selection is empty or
  // offers no text. Nothing when there is no Wayland session, the compositor
  // offers no data-control, or the read does not end within timeout: the
  // caller then has to ask some other way.
  static std::optional<std::string> ReadText(std::chrono::milliseconds timeout);
};

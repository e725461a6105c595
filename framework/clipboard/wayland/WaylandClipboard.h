#pragma once

#include <cstddef>
#include <string>

#include "ClipboardRead.h"
#include "Deadline.h"

// The clipboard of a Wayland session, read through the compositor's
// data-control protocol (ext-data-control-v1, or wlr-data-control-unstable-v1
// where that is all there is). Such a read needs no surface and no keyboard
// focus, where the core protocol serves the selection to the focused client
// only, and a hidden watchdog never has the focus.
class WaylandClipboard {
 public:
  // The content of the preferred type, as it stands, where the selection
  // offers it; else the selection's text: the empty text when the
  // selection is empty or offers no text. Failed when the compositor named cannot be reached,
  // it or the owner does not answer by the deadline, the transfer breaks,
  // or the text is larger than maxBytes. No route when WAYLAND_DISPLAY is
  // not set, or the compositor offers no data-control.
  static ClipboardRead Read(Deadline deadline, std::size_t maxBytes, const std::string& preferred = {});
};

#pragma once

#include <cstddef>
#include <string>

#include <optional>

#include "ClipboardContents.h"
#include "ClipboardRead.h"
#include "Deadline.h"
#include "ReadRequest.h"

// The clipboard of a Wayland session, read through the compositor's
// data-control protocol (ext-data-control-v1, or wlr-data-control-unstable-v1
// where that is all there is). Such a read needs no surface and no keyboard
// focus, where the core protocol serves the selection to the focused client
// only, and a hidden watchdog never has the focus.
class WaylandClipboard {
 public:
  // The content of the preferred type, as it stands, where the selection
  // offers it; else (unless the preferred type alone is asked for) the
  // selection's text: the empty text when the selection is empty or offers
  // no text. Failed when the compositor named cannot be reached, it or the
  // owner does not answer by the deadline, the transfer breaks, the text is
  // larger than maxBytes, or the preferred type is offered and sent empty
  // (refused: no hand-off is). Asked for alone, it is taken from the first
  // selection until the deadline that offers it and sends it (a manager
  // may take the selection from its owner for a moment), and the read
  // fails where none does. No route when WAYLAND_DISPLAY is not set, the
  // compositor offers no data-control, or the request names an X selection
  // other than the clipboard.
  static ClipboardRead Read(Deadline deadline, std::size_t maxBytes, const ReadRequest& request = {});

  // Every type the selection offers, each with its bytes: empty when
  // nothing is selected. Nothing when the read failed (as Read) or the
  // contents together run past maxBytes. One receive a type.
  static std::optional<ClipboardContents> ReadAll(Deadline deadline, std::size_t maxBytes);
};

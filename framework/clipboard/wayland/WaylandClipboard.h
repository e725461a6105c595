#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "framework/clipboard/ClipboardContents.h"
#include "framework/clipboard/ClipboardRead.h"
#include "framework/clipboard/ReadRequest.h"
#include "framework/system/Deadline.h"

// A whole clipboard's read, and where it was not had whole, why.
struct WholeClipboard {
  enum class Outcome {
    kRead,
    kFailed,    // the compositor could not be reached or went, or a transfer broke
    kNoAnswer,  // the owner did not send type in its time
    kTooLarge,  // the types together ran past the bound, at type
    kRefused,   // the system would not give the read a descriptor or memory
  };
  Outcome outcome = Outcome::kFailed;
  ClipboardContents contents;
  std::string type;
};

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
  // fails where none does. No road when WAYLAND_DISPLAY is not set, the
  // compositor offers no data-control, or the request names an X selection
  // other than the clipboard.
  static ClipboardRead Read(Deadline deadline, std::size_t maxBytes, const ReadRequest& request = {});

  // Every type the selection offers, each with its bytes, all of them
  // asked for at once, each silence of the owner's (no bytes, no end, on
  // any of them) given eachType, the whole read until the deadline:
  // empty when nothing is selected. A selection replaced while it was read
  // is read again, as the newest; where its owner went away meanwhile, the
  // types it sent stand, and those it was no longer there to send (they
  // came back empty) are left out.
  static WholeClipboard ReadAll(Deadline deadline, std::chrono::milliseconds eachType, std::size_t maxBytes);

  // The types the selection offers, nothing read: none when nothing is
  // selected, nothing when the compositor could not be asked.
  static std::optional<std::vector<std::string>> Types(Deadline deadline);
};

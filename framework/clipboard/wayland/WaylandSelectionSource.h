#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/clipboard/ClipboardContents.h"
#include "framework/clipboard/Served.h"
#include "framework/clipboard/wayland/TypeTransfers.h"
#include "framework/clipboard/wayland/WaylandDisplay.h"
#include "framework/system/Deadline.h"
#include "framework/system/Made.h"

// The clipboard of a Wayland session owned through data-control: a source
// of ours that offers these contents alone (MIME type and bytes) as the
// selection of the session's seat. Wayland does not say who receives, and
// has no time to tell a newer owner from an older one: a source only hears
// that it has been replaced.
class WaylandSelectionSource {
 public:
  // A receiver that has taken nothing for this long has stopped reading,
  // and is dropped.
  static constexpr std::chrono::seconds kStalledAfter{10};

  // A connection to the session's compositor, owning nothing yet.
  static Made<std::unique_ptr<WaylandSelectionSource>, NotReached> Open(Deadline deadline);

  WaylandSelectionSource(const WaylandSelectionSource&) = delete;
  WaylandSelectionSource& operator=(const WaylandSelectionSource&) = delete;
  WaylandSelectionSource(WaylandSelectionSource&&) = delete;
  WaylandSelectionSource& operator=(WaylandSelectionSource&&) = delete;
  virtual ~WaylandSelectionSource() = default;

  // A new source offering contents becomes the selection, in place of any
  // earlier one of ours (no contents: the selection is cleared). True once
  // the compositor has made it so and nobody has taken it since.
  virtual bool Own(ClipboardContents contents) = 0;
  [[nodiscard]] virtual bool Owned() const = 0;
  // Serves every receive until the selection is taken (and what was being
  // sent then is done), the display is woken, or its deadline passes. Receivers are served side by side, none
  // waiting on another, and one that stops reading is dropped after a
  // while; one that goes away costs nothing but its own transfer.
  virtual Served Serve() = 0;
  // From now on, Serve also gives way (kWoken) when any of these
  // descriptors is readable.
  virtual void WakeOn(std::vector<int> fds) = 0;
  // What the selection is now, as this connection's own device has heard
  // it once the compositor has said all it has to say (no other
  // connection is made to ask): the types it offers, none while nothing is
  // selected; nothing where the connection broke.
  virtual std::optional<std::vector<std::string>> SelectionTypes() = 0;
  // One type of the selection as it stands, up to maxBytes, by the
  // display's deadline, or why not: kTooLarge past maxBytes, kBroken where
  // the selection no longer offers it. Never while this source is the
  // selection: it would wait on itself.
  virtual Made<std::string, TypeTransfers::Outcome> ReadSelection(const std::string& type,
                                                                  std::size_t maxBytes) = 0;
  // Waits, listening on this connection, until the compositor announces
  // another selection, or the deadline; false where it did not.
  virtual bool AwaitSelectionChange(Deadline deadline) = 0;
  [[nodiscard]] virtual WaylandDisplay& Display() = 0;

 protected:
  WaylandSelectionSource() = default;
};

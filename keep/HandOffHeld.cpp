#include "keep/HandOffHeld.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "framework/clipboard/wayland/WaylandDisplay.h"
#include "framework/clipboard/wayland/WaylandSelectionSource.h"
#include "handoff/HandOff.h"

std::string MarkedHandOff(const std::string& pair) {
  // This process, and when: a launcher's number may come back, its time
  // on the clock every process shares does not.
  timespec now{};
  (void)::clock_gettime(CLOCK_MONOTONIC, &now);
  return pair + ",launch-" + std::to_string(::getpid()) + "-" + std::to_string(now.tv_sec) + "." +
         std::to_string(now.tv_nsec);
}

HandOffHeld HandOffHeldNow(WaylandSelectionSource& source, const std::string& handOff, Deadline deadline) {
  source.Display().SetDeadline(deadline);
  const std::optional<std::vector<std::string>> types = source.SelectionTypes();
  if (!types) {
    return HandOffHeld::kUnread;
  }
  if (types->empty()) {
    return HandOffHeld::kNothing;
  }
  if (std::find(types->begin(), types->end(), HandOff::kType) == types->end()) {
    return HandOffHeld::kOther;
  }
  // Read no further than one byte past ours: a longer text of the type is
  // another launch's hand-off, not a read that failed.
  const Made<std::string, TypeTransfers::Outcome> bytes =
      source.ReadSelection(HandOff::kType, handOff.size());
  if (!bytes) {
    return bytes.WhyNot() == TypeTransfers::Outcome::kTooLarge ? HandOffHeld::kOther : HandOffHeld::kUnread;
  }
  if (bytes->empty()) {
    return HandOffHeld::kUnsent;
  }
  return *bytes == handOff ? HandOffHeld::kOurs : HandOffHeld::kOther;
}

namespace {

// How long a selection that could not be read (its owner busy, or between
// owners) is left before it is asked for again.
constexpr std::chrono::milliseconds kAskAgain{20};

}  // namespace

bool HoldsHandOff(WaylandSelectionSource& source, const std::string& handOff, Deadline deadline) {
  for (;;) {
    const HandOffHeld held = HandOffHeldNow(source, handOff, deadline);
    if (held != HandOffHeld::kUnread) {
      return held == HandOffHeld::kOurs;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(kAskAgain);
  }
}

bool HoldsNothingOrHandOff(WaylandSelectionSource& source, const std::string& handOff, Deadline deadline) {
  for (;;) {
    switch (HandOffHeldNow(source, handOff, deadline)) {
      case HandOffHeld::kNothing:
      case HandOffHeld::kOurs:
        return true;
      case HandOffHeld::kOther:
        return false;
      case HandOffHeld::kUnsent:
        // A source whose client has gone: the compositor says so soon,
        // and this connection hears it.
        (void)source.AwaitSelectionChange(deadline);
        break;
      case HandOffHeld::kUnread:
        std::this_thread::sleep_for(kAskAgain);
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return true;
    }
  }
}

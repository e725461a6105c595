#pragma once

#include "process/Presence.h"

// A process's presence as the cycle takes it: what a fresh listing says,
// with what is known of the process's identity added. A process held since
// the hand-off and ended since (a zombie too) is gone, whatever the listing
// shows under its number: the zombie itself, or a newcomer that was given
// the number. One held and still running is there when the listing could
// not say. Anything else is the listing's answer.
[[nodiscard]] constexpr Presence WithIdentity(Presence listed, bool held, bool ended) {
  if (held && ended) {
    return Presence::kAbsent;
  }
  if (held && listed == Presence::kUnknown) {
    return Presence::kPresent;
  }
  return listed;
}

#pragma once

#include <chrono>
#include <cstddef>

#include "keep/KeeperMessages.h"

// The bounds every part of a launch keeps to.
struct LaunchBounds {
  // The whole launch, a wait behind other launches of the same Wayland
  // clipboard included: every wait of a launch is measured against it.
  static constexpr std::chrono::seconds kLaunch{15};
  // From a pollwatch's start to its word: its read's own bound, and a
  // second to start.
  static constexpr std::chrono::seconds kConfirm{3};
  // What a pollwatch that did not say its word in time is given to go
  // after its SIGTERM, before SIGKILL: kept inside the launch's bound, so
  // that the serve before it ends this much earlier.
  static constexpr std::chrono::seconds kEndGrace{1};
  // What a display, the compositor or the keeper is given to answer one
  // request of a launch's: a connection made, a round trip, the keeper
  // ready or holding a content, the clipboard given back; inside the
  // launch's bound where that ends sooner, until the give-back.
  static constexpr std::chrono::seconds kAnswer{2};
  // What a keeper told to go is given to end and be reaped.
  static constexpr std::chrono::seconds kKeeperEnd{3};
  // Sooner than its deadline by more than this, a serve that failed was
  // no deadline's end but a connection's: poll's clock may fall short of
  // ours by as much.
  static constexpr std::chrono::milliseconds kClockSlack{100};
  // pollwatches started, one after another, while each ended unread.
  static constexpr int kAttempts = 3;
  // What is given back on Wayland, all types together; a clipboard that
  // holds more is left as it is, and the launch ends, saying so.
  static constexpr std::size_t kGiveBackCap = KeeperMessages::kMostBytes;
};

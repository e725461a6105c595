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
  // pollwatches started, one after another, while each ended unread.
  static constexpr int kAttempts = 3;
  // What is given back on Wayland, all types together; a clipboard that
  // holds more is left as it is, and the launch ends, saying so.
  static constexpr std::size_t kGiveBackCap = KeeperMessages::kMostBytes;
};

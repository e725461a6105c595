#pragma once

#include <memory>
#include <string>

#include "Deadline.h"
#include "UniqueFd.h"

// Launches through one clipboard, one at a time: each takes the clipboard
// for the length of its hand-off, and two at once would take it from each
// other. A lock of the user's on a file of theirs named after the display
// ($XDG_RUNTIME_DIR, else /tmp), held until the object goes; the kernel
// lets go of it however the process ends.
class LaunchLock {
 public:
  enum class Outcome {
    kHeld,
    kTimedOut,     // others held it until the deadline
    kInterrupted,  // the wake descriptor became readable first
    kUnavailable,  // no lock file could be had: the launch goes on without
  };

  // Waits for the lock of this display until the deadline, giving way
  // when wake is readable.
  static Outcome Acquire(const std::string& display, Deadline deadline, int wake,
                         std::unique_ptr<LaunchLock>& held);

 private:
  explicit LaunchLock(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

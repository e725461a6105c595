#pragma once

#include <memory>
#include <string>

#include "Deadline.h"
#include "UniqueFd.h"

// Launches through one Wayland clipboard, one at a time: each takes the
// clipboard for the length of its hand-off, and two at once would take it
// from each other. A lock of the user's on a file of theirs named after
// the display, in a folder of theirs alone: $XDG_RUNTIME_DIR, or where
// that cannot be written, pollwatch-launch-UID in $TMPDIR (else /tmp),
// made for it. Held
// until the object goes; the kernel lets go of it however the process
// ends.
class LaunchLock {
 public:
  enum class Outcome {
    kHeld,
    kTimedOut,     // others held it until the deadline
    kInterrupted,  // the wake descriptor became readable first
    kRefused,      // no lock of ours alone could be had: why says what stood in the way
  };

  // Waits for the lock of this display until the deadline, giving way
  // when wake is readable. The wait sleeps in the kernel: the lock is
  // not asked for again and again.
  static Outcome Acquire(const std::string& display, Deadline deadline, int wake,
                         std::unique_ptr<LaunchLock>& held, std::string& why);

  // The folder the locks are in, made where it must be; empty, with why
  // said, where none of ours alone can be had.
  static std::string Folder(std::string& why);

 private:
  explicit LaunchLock(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

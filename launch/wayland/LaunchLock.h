#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "framework/system/Deadline.h"
#include "framework/system/UniqueFd.h"

// Launches through one Wayland clipboard, one at a time: each takes the
// clipboard for the length of its hand-off, and two at once would take it
// from each other. A lock of the user's on a file of theirs, in a folder of
// theirs alone: beside the compositor's socket where that folder is the
// user's alone (the runtime folder the compositor made it in), so that
// every launch that reaches the compositor shares it, whatever its own
// environment says; else named after the display, in $XDG_RUNTIME_DIR,
// or where that cannot be written, pollwatch-launch-UID in $TMPDIR (else
// /tmp), made for it. Held until the object goes; the kernel lets go of it
// however the process ends.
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
  // not asked for again and again. socket, where it is the compositor's
  // socket's path, puts the lock beside it when its folder is ours alone.
  static Outcome Acquire(const std::string& display, Deadline deadline, int wake,
                         std::unique_ptr<LaunchLock>& held, std::string& why, const std::string& socket = {});

  // Where the lock of this display is: beside socket, or in Folder. Empty,
  // with why said, where no folder of ours alone can be had. owner, where
  // given, is whose lock it is: ours, or, for root beside a user's
  // compositor, that user's.
  static std::string PathOf(const std::string& display, const std::string& socket, std::string& why,
                            uid_t* owner = nullptr);

  // The lock's descriptor: a process given it holds the lock too, until
  // every copy is closed.
  [[nodiscard]] int Fd() const { return fd_.Get(); }

  // The folder the locks are in, made where it must be; empty, with why
  // said, where none of ours alone can be had.
  static std::string Folder(std::string& why);

 private:
  explicit LaunchLock(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

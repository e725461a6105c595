#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "framework/system/Deadline.h"
#include "framework/system/Made.h"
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
  // Why the lock was not had.
  enum class Missed {
    kTimedOut,     // others held it until the deadline
    kInterrupted,  // the wake descriptor became readable first
    kRefused,      // no lock of ours alone could be had
  };
  struct NotHeld {
    Missed missed;
    std::string why;  // refused: what stood in the way
  };
  // Where a display's lock is, and whose it is: ours, or, for root beside
  // a user's compositor, that user's.
  struct Place {
    std::string path;
    uid_t owner;
  };

  // Waits for the lock of this display until the deadline, giving way
  // when wake is readable. The wait sleeps in the kernel: the lock is
  // not asked for again and again. socket, where it is the compositor's
  // socket's path, puts the lock beside it when its folder is ours alone.
  static Made<std::unique_ptr<LaunchLock>, NotHeld> Acquire(const std::string& display, Deadline deadline,
                                                            int wake, const std::string& socket = {});

  // Where the lock of this display is: beside socket, or in Folder; not
  // made where no folder of ours alone can be had, and why.
  static Made<Place, std::string> PathOf(const std::string& display, const std::string& socket);

  // The lock's descriptor: a process given it holds the lock too, until
  // every copy is closed.
  [[nodiscard]] int Fd() const { return fd_.Get(); }

  // The folder the locks are in, made where it must be; not made where
  // none of ours alone can be had, and why.
  static Made<std::string, std::string> Folder();

 private:
  explicit LaunchLock(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;
};

#include "LaunchLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {

// A folder of this user's alone: XDG_RUNTIME_DIR where it is one, else /tmp,
// where the file itself must then prove to be ours.
std::string Folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat folder {};
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &folder) == 0 && S_ISDIR(folder.st_mode) &&
      folder.st_uid == ::geteuid()) {
    return runtime;
  }
  return "/tmp";
}

// The lock file's name for a display: the display's name with anything
// but letters, digits, '.', '-' and '_' made '_'.
std::string FileName(const std::string& display) {
  std::string name = "pollwatch-launch-" + std::to_string(::geteuid()) + "-";
  for (const char c : display) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return name + ".lock";
}

UniqueFd OpenLockFile(const std::string& display) {
  const std::string path = Folder() + "/" + FileName(display);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  struct stat file {};
  // Another's file, or no plain file, would let them hold our launches up.
  if (!fd.Valid() || ::fstat(fd.Get(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid()) {
    return {};
  }
  return fd;
}

}  // namespace

LaunchLock::Outcome LaunchLock::Acquire(const std::string& display, Deadline deadline, int wake,
                                        std::unique_ptr<LaunchLock>& held) {
  UniqueFd fd = OpenLockFile(display);
  if (!fd.Valid()) {
    return Outcome::kUnavailable;
  }
  for (;;) {
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
      held.reset(new LaunchLock(std::move(fd)));
      return Outcome::kHeld;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return Outcome::kUnavailable;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Outcome::kTimedOut;
    }
    // flock has no time-out of its own: ask again every few milliseconds,
    // listening to the wake descriptor meanwhile.
    pollfd woken{wake, POLLIN, 0};
    if (::poll(&woken, wake >= 0 ? 1 : 0, 10) > 0) {
      return Outcome::kInterrupted;
    }
  }
}

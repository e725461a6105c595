#include "launch/wayland/LaunchLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "framework/system/OpenPipe.h"
#include "framework/system/PollUntil.h"
#include "framework/system/ReapBy.h"

namespace {

// The lock file's name for a display and the user whose lock it is: the
// display's name with anything but letters, digits, '.', '-' and '_' made
// '_'.
std::string FileName(const std::string& display, uid_t user) {
  std::string name = "pollwatch-launch-" + std::to_string(user) + "-";
  for (const char c : display) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return name + ".lock";
}

// A mode's permissions as chmod writes them: 0700.
std::string Octal(mode_t mode) {
  std::string digits = "0";
  for (int shift = 6; shift >= 0; shift -= 3) {
    digits += static_cast<char>('0' + ((mode >> shift) & 7U));
  }
  return digits;
}

// Done where path is a folder of this user's that only they can enter, not
// a link; the user is ours unless said.
Made<Done, std::string> OursAlone(const std::string& path, uid_t user = ::geteuid()) {
  struct stat folder {};
  if (::lstat(path.c_str(), &folder) != 0) {
    return Made<Done, std::string>::Not(path + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(folder.st_mode) || folder.st_uid != user || (folder.st_mode & 077) != 0) {
    return Made<Done, std::string>::Not(
        path + " is not a folder of this user's alone (" +
        (S_ISDIR(folder.st_mode)
             ? "owner UID " + std::to_string(folder.st_uid) + ", mode " + Octal(folder.st_mode)
             : std::string("not a folder")) +
        ")");
  }
  return Done{};
}

// The child that sleeps in flock for us: flock's locks belong to the open
// file, which it shares, so that the lock it is granted is ours; it ends
// as soon as it has it. Killed and reaped when it goes, whatever it did.
class LockWaiter {
 public:
  LockWaiter(int lockFd, int doneFd) : pid_(::fork()) {
    if (pid_ == 0) {
#if defined(__linux__)
      (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
      int locked = -1;
      do {
        locked = ::flock(lockFd, LOCK_EX);
      } while (locked != 0 && errno == EINTR);
      const char byte = locked == 0 ? 'l' : 'e';
      (void)!::write(doneFd, &byte, 1);
      ::_exit(0);
    }
  }
  LockWaiter(const LockWaiter&) = delete;
  LockWaiter& operator=(const LockWaiter&) = delete;
  LockWaiter(LockWaiter&&) = delete;
  LockWaiter& operator=(LockWaiter&&) = delete;
  ~LockWaiter() {
    if (pid_ > 0) {
      (void)::kill(pid_, SIGKILL);
      (void)Reap(pid_);
    }
  }
  [[nodiscard]] bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_;
};

}  // namespace

Made<std::string, std::string> LaunchLock::Folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat folder {};
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &folder) == 0 && S_ISDIR(folder.st_mode) &&
      folder.st_uid == ::geteuid() && ::access(runtime, W_OK | X_OK) == 0) {
    return std::string(runtime);
  }
  // The temporary folder is everybody's: a folder of ours in it, made
  // 0700 by us, or found so; another's in its place is refused, never
  // gone around.
  const char* temporary = std::getenv("TMPDIR");
  const std::string base = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
  std::string own = base + "/pollwatch-launch-" + std::to_string(::geteuid());
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
    return Made<std::string, std::string>::Not("cannot make " + own + ": " + std::strerror(errno));
  }
  if (const Made<Done, std::string> alone = OursAlone(own); !alone) {
    return Made<std::string, std::string>::Not(alone.WhyNot());
  }
  return own;
}

Made<LaunchLock::Place, std::string> LaunchLock::PathOf(const std::string& display,
                                                        const std::string& socket) {
  uid_t user = ::geteuid();
  // The socket's folder is the same for every caller that reaches it by
  // its path, whatever their XDG_RUNTIME_DIR or TMPDIR. Root, launching
  // into a user's compositor (sudo -E in the user's session), takes that
  // user's lock there: the compositor's launches take turns whoever runs
  // them.
  if (const std::size_t slash = socket.rfind('/');
      slash != std::string::npos && slash > 0 && socket[0] == '/') {
    const std::string folder = socket.substr(0, slash);
    struct stat status {};
    if (user == 0 && ::lstat(folder.c_str(), &status) == 0) {
      user = status.st_uid;
    }
    if (OursAlone(folder, user) && ::access(folder.c_str(), W_OK | X_OK) == 0) {
      return Place{folder + "/" + FileName(socket.substr(slash + 1), user), user};
    }
  }
  const Made<std::string, std::string> folder = Folder();
  if (!folder) {
    return Made<Place, std::string>::Not(folder.WhyNot());
  }
  return Place{*folder + "/" + FileName(display, ::geteuid()), ::geteuid()};
}

namespace {

// The lock file, opened: made where there is none, as the user's whose lock
// it is (root making another user's gives it to them); where there is one,
// it is opened as it stands, never given to anybody.
UniqueFd OpenLockFile(const std::string& path, uid_t owner) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (fd.Valid()) {
    if (owner != ::geteuid() && ::fchown(fd.Get(), owner, static_cast<gid_t>(-1)) != 0) {
      return {};
    }
    return fd;
  }
  if (errno != EEXIST) {
    return fd;
  }
  return UniqueFd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
}

}  // namespace

Made<std::unique_ptr<LaunchLock>, LaunchLock::NotHeld> LaunchLock::Acquire(const std::string& display,
                                                                           Deadline deadline, int wake,
                                                                           const std::string& socket) {
  using Acquired = Made<std::unique_ptr<LaunchLock>, NotHeld>;
  const auto refused = [](std::string why) { return Acquired::Not({Missed::kRefused, std::move(why)}); };
  const Made<Place, std::string> place = PathOf(display, socket);
  if (!place) {
    return refused(place.WhyNot());
  }
  const std::string& path = place->path;
  UniqueFd fd = OpenLockFile(path, place->owner);
  struct stat file {};
  if (!fd.Valid()) {
    return refused("cannot open the lock " + path + ": " + std::strerror(errno));
  }
  // Another's file would let them hold our launches up; a second link to
  // a file is no lock file of anybody's.
  if (::fstat(fd.Get(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != place->owner ||
      file.st_nlink != 1) {
    return refused("the lock " + path + " is not this user's own file (owner UID " +
                   std::to_string(file.st_uid) + ")");
  }
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) {
    return std::unique_ptr<LaunchLock>(new LaunchLock(std::move(fd)));
  }
  if (errno != EWOULDBLOCK) {
    return refused("cannot lock " + path + ": " + std::strerror(errno));
  }
  UniqueFd doneRead;
  UniqueFd doneWrite;
  if (!OpenPipe(doneRead, doneWrite)) {
    return refused(std::string("cannot wait for the lock: ") + std::strerror(errno));
  }
  const LockWaiter waiter(fd.Get(), doneWrite.Get());
  if (!waiter.Started()) {
    return refused(std::string("cannot wait for the lock: ") + std::strerror(errno));
  }
  doneWrite.Reset();
  for (;;) {
    pollfd watched[] = {{doneRead.Get(), POLLIN, 0}, {wake, POLLIN, 0}};
    const int polled = ::poll(watched, wake >= 0 ? 2 : 1, PollTimeoutMs(deadline));
    if (polled < 0 && errno != EINTR) {
      return refused(std::string("cannot wait for the lock: ") + std::strerror(errno));
    }
    if (polled > 0 && watched[0].revents != 0) {
      char byte = 0;
      if (::read(doneRead.Get(), &byte, 1) == 1 && byte == 'l') {
        return std::unique_ptr<LaunchLock>(new LaunchLock(std::move(fd)));
      }
      return refused("cannot lock " + path);
    }
    if (polled > 0 && watched[1].revents != 0) {
      return Acquired::Not({Missed::kInterrupted, {}});
    }
    if (polled == 0 && std::chrono::steady_clock::now() >= deadline) {
      return Acquired::Not({Missed::kTimedOut, {}});
    }
  }
}

#include "GuardProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <utility>

#include "GuardWord.h"
#include "OpenPipe.h"
#include "ProcessHandle.h"
#include "ReapBy.h"
#include "SpawnPlan.h"
#include "UniqueFd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace {

struct Guard {
  std::string path;
  pid_t pid = -1;
};

Guard& TheGuard() {
  static Guard guard;
  return guard;
}

// The pipe's write end, for the signal handler too. Published only once the
// pair is in the pipe, so that the word can never come before it; taken
// back by whoever sends the word, so that it is sent once.
std::atomic<int>& WordFd() {
  static std::atomic<int> fd{-1};
  return fd;
}

void SendWord() {
  const int fd = WordFd().exchange(-1);
  if (fd < 0) {
    return;
  }
  const char word = GuardWord::kStop;
  while (::write(fd, &word, 1) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

// Async-signal-safe: a write, a close, then the signal's own default.
void SendOffAndEnd(int signal) {
  SendWord();
  (void)std::signal(signal, SIG_DFL);
  (void)::raise(signal);
}

// Writes all of text, which must fit the pipe: nothing reads it yet.
bool WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Whether the pipe holds text unread, made larger where that is needed and
// allowed. A pair that does not fit even then is of PID texts longer than
// any listing shows, which a guard could never find.
bool FitsUnread(int fd, std::size_t size) {
#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  if (capacity >= 0 && static_cast<std::size_t>(capacity) >= size) {
    return true;
  }
  return size < (std::size_t{1} << 30U) && ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)) >= 0;
#else
  (void)fd;
  return size <= PIPE_BUF;
#endif
}

// A held process's pidfd at the guard's descriptor, else /dev/null there.
int HandOver(SpawnPlan& plan, const ProcessHandle& process, int at) {
  if (process.Held()) {
    return posix_spawn_file_actions_adddup2(&plan.actions, process.Descriptor(), at);
  }
  return posix_spawn_file_actions_addopen(&plan.actions, at, "/dev/null", O_RDONLY, 0);
}

pid_t Spawn(const std::string& path, int pipeReadEnd, const ProcessHandle& watched,
            const ProcessHandle& target) {
  SpawnPlan plan;
  if (!plan.made) {
    return -1;
  }
  sigset_t none;
  sigemptyset(&none);
  // Ours, not the guard's: a closed pipe is an error it handles itself.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&plan.attributes, &none);
  posix_spawnattr_setsigdefault(&plan.attributes, &defaults);
  posix_spawnattr_setflags(&plan.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  int failed = 0;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    failed |= posix_spawn_file_actions_addopen(&plan.actions, fd, "/dev/null",
                                               fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  failed |= posix_spawn_file_actions_adddup2(&plan.actions, pipeReadEnd, GuardWord::kPipeFd);
  failed |= HandOver(plan, watched, GuardWord::kWatchedFd);
  failed |= HandOver(plan, target, GuardWord::kTargetFd);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Everything else of ours is close-on-exec already; this also covers a
  // descriptor that pollwatch's own starter passed on without the flag.
  failed |= posix_spawn_file_actions_addclosefrom_np(&plan.actions, GuardWord::kTargetFd + 1);
#endif
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
  // It may stand by for long: it holds no mount.
  failed |= posix_spawn_file_actions_addchdir_np(&plan.actions, "/");
#endif
  if (failed != 0) {
    return -1;
  }
  static char name[] = "pollwatch-guard";
  char* argv[] = {name, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &plan.actions, &plan.attributes, argv, environ) != 0) {
    return -1;
  }
  return pid;
}

}  // namespace

void GuardProcess::Use(std::string path) { TheGuard().path = std::move(path); }

std::string GuardProcess::Beside(const std::string& fromBin) {
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) {
    return {};
  }
  for (const std::filesystem::path& candidate :
       {self.parent_path() / fromBin, self.parent_path() / "pollwatch-guard"}) {
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate.lexically_normal().string();
    }
  }
  return {};
}

void GuardProcess::SendOffOnTerminationSignals() {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction handled {};
    handled.sa_handler = SendOffAndEnd;
    sigemptyset(&handled.sa_mask);
    (void)::sigaction(signal, &handled, nullptr);
  }
}

bool GuardProcess::Start(const std::string& watched, const std::string& target,
                         const ProcessHandle& watchedProcess, const ProcessHandle& targetProcess) {
  Guard& guard = TheGuard();
  if (guard.path.empty() || guard.pid > 0) {
    return false;
  }
  UniqueFd readEnd;
  UniqueFd writeEnd;
  if (!OpenPipe(readEnd, writeEnd)) {
    return false;
  }
  const std::string pair = GuardWord{.watched = watched,
                                     .target = target,
                                     .watchedHeld = watchedProcess.Held(),
                                     .targetHeld = targetProcess.Held()}
                               .Encoded();
  // The pair goes in before the guard starts and before any signal may
  // send the word, so that nothing can come between its parts.
  if (!FitsUnread(writeEnd.Get(), pair.size()) || !WriteWhole(writeEnd.Get(), pair)) {
    return false;
  }
  // Published before the spawn: a signal that comes while the guard starts
  // must find the word's way open, or the guard would take its end for one
  // unasked.
  WordFd().store(writeEnd.Release());
  guard.pid = Spawn(guard.path, readEnd.Get(), watchedProcess, targetProcess);
  if (guard.pid < 0) {
    if (const int fd = WordFd().exchange(-1); fd >= 0) {
      ::close(fd);
    }
    return false;
  }
  return true;
}

void GuardProcess::Dismiss() {
  SendWord();
  Guard& guard = TheGuard();
  if (guard.pid > 0) {
    // It goes as soon as it reads the word; one that does not is left to
    // whoever inherits it.
    (void)ReapBy(guard.pid, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    guard.pid = -1;
  }
}

pid_t GuardProcess::Pid() { return TheGuard().pid; }

#include "app/GuardProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "framework/system/ChildStart.h"
#include "framework/system/OpenPipe.h"
#include "framework/system/ProcessHandle.h"
#include "framework/system/ProgramBeside.h"
#include "framework/system/ReapBy.h"
#include "framework/system/UniqueFd.h"
#include "framework/system/WriteAll.h"
#include "supervision/GuardMessages.h"

namespace {

struct Guard {
  std::string path;
  pid_t pid = -1;
};

Guard& TheGuard() {
  static Guard guard;
  return guard;
}

// The pipe's write end, for the signal handler too: kNone where there is
// no guard to tell (or it has been told to go), kBusy while a message is being
// written. Published only once the pair is in the pipe, so that no message can
// come before it.
constexpr int kNone = -1;
constexpr int kBusy = -2;
std::atomic<int>& MessageFd() {
  static std::atomic<int> fd{kNone};
  return fd;
}

// The termination signal that came while a message was being written.
std::atomic<int>& PendingSignal() {
  static std::atomic<int> signal{0};
  return signal;
}

void WriteMessage(int fd, char message) {
  while (::write(fd, &message, 1) < 0 && errno == EINTR) {
  }
}

bool HasRoom(int fd) {
  pollfd writable{fd, POLLOUT, 0};
  int polled = 0;
  while ((polled = ::poll(&writable, 1, 0)) < 0 && errno == EINTR) {
  }
  return polled == 1 && (writable.revents & POLLOUT) != 0;
}

// Async-signal-safe: the message to go, then the signal's own default. A message
// being written meanwhile is left to finish: its writer ends the process
// as this signal would have, once it is out.
void SendOffAndEnd(int signal) {
  PendingSignal().store(signal);
  const int fd = MessageFd().exchange(kNone);
  if (fd == kBusy) {
    return;
  }
  if (fd >= 0) {
    WriteMessage(fd, GuardMessages::kStop);
    ::close(fd);
  }
  (void)std::signal(signal, SIG_DFL);
  (void)::raise(signal);
}

// Writes one message to the guard, holding the descriptor meanwhile so that a
// termination signal cannot end the process between the two, nor send its
// own message first; where one came, the process then ends as it asked. The
// last message closes the pipe.
void Tell(char message, bool last, bool onlyWithRoom = false) {
  int fd = MessageFd().load();
  do {
    if (fd < 0) {
      return;
    }
  } while (!MessageFd().compare_exchange_weak(fd, kBusy));
  // A guard that does not read (stopped) must never hold the watchdog up:
  // a message that would wait for room is not said.
  if (!onlyWithRoom || HasRoom(fd)) {
    WriteMessage(fd, message);
  }
  if (last) {
    ::close(fd);
    fd = kNone;
  }
  if (MessageFd().exchange(fd) != kBusy) {
    SendOffAndEnd(PendingSignal().load());
  }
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

// The guard as a well-made daemon starts: its pipe and the held pidfds at
// the numbers it reads them from (/dev/null where a process is not held),
// our environment, every signal at its default and none blocked whatever
// our starter left us (an ignored SIGCHLD would keep its listings from
// ever being reaped) or we set ourselves (SIGPIPE: a closed pipe is an
// error the guard handles itself); a process group of its own, so that a
// signal to pollwatch's group (a shell's kill of the job) leaves it be;
// and "/" as its folder, since it may stand by for long.
pid_t Spawn(const std::string& path, int pipeReadEnd, const ProcessHandle& watched,
            const ProcessHandle& target) {
  const ChildPlan plan{
      .program = path,
      .onPath = false,
      .arguments = {"pollwatch-guard"},
      .settings = {},
      .dropped = {},
      .placed = {{pipeReadEnd, GuardMessages::kPipeFd},
                 {watched.Held() ? watched.Descriptor() : -1, GuardMessages::kWatchedFd},
                 {target.Held() ? target.Descriptor() : -1, GuardMessages::kTargetFd}},
      .apart = ChildPlan::Apart::kGroup,
      .folder = "/",
  };
  const Made<pid_t, int> started = StartChild(plan);
  return started ? *started : -1;
}

}  // namespace

void GuardProcess::Use(std::string path) { TheGuard().path = std::move(path); }

std::string GuardProcess::Beside(const std::string& fromBin) {
  return ProgramBeside(fromBin, "pollwatch-guard");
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
  const std::string pair = GuardMessages{.watched = watched,
                                         .target = target,
                                         .watchedHeld = watchedProcess.Held(),
                                         .targetHeld = targetProcess.Held()}
                               .Encoded();
  // The pair goes in before the guard starts and before any signal may
  // send the message, so that nothing can come between its parts.
  if (!FitsUnread(writeEnd.Get(), pair.size() + GuardMessages::kMessagesSize) ||
      !WriteAll(writeEnd.Get(), pair)) {
    return false;
  }
  // Published before the spawn: a signal that comes while the guard starts
  // must find the message's way open, or the guard would take its end for one
  // unasked.
  MessageFd().store(writeEnd.Release());
  guard.pid = Spawn(guard.path, readEnd.Get(), watchedProcess, targetProcess);
  if (guard.pid < 0) {
    Tell(GuardMessages::kStop, /*last=*/true);
    return false;
  }
  return true;
}

void GuardProcess::Arm() { Tell(GuardMessages::kWatching, /*last=*/false); }

void GuardProcess::TellOutage(bool undecided) {
  Tell(undecided ? GuardMessages::kUndecided : GuardMessages::kDecided, /*last=*/false,
       /*onlyWithRoom=*/true);
}

void GuardProcess::Dismiss() {
  Tell(GuardMessages::kStop, /*last=*/true);
  Guard& guard = TheGuard();
  if (guard.pid > 0) {
    // It goes as soon as it reads the message; one that does not is left to
    // whoever inherits it.
    (void)ReapBy(guard.pid, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    guard.pid = -1;
  }
}

pid_t GuardProcess::Pid() { return TheGuard().pid; }

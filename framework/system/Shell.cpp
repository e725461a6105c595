#include "framework/system/Shell.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "framework/system/ChildStart.h"
#include "framework/system/OpenPipe.h"
#include "framework/system/PollUntil.h"
#include "framework/system/ProcessHandle.h"
#include "framework/system/ReadToEnd.h"
#include "framework/system/ReapBy.h"
#include "framework/system/ScopeExit.h"
#include "framework/system/UniqueFd.h"

namespace {

constexpr std::size_t kInitialResult = std::size_t{16} * 1024;

// How long a command's end is waited for before its output is read as it
// comes: a listing ends well within it, and only one whose output is more
// than the pipe holds waits on us meanwhile.
constexpr std::chrono::milliseconds kQuietWait{50};

// What a bounded run came to: its output read to the end, and the command
// itself seen to end, each by the deadline.
struct OutputAndEnd {
  bool readAll = false;
  bool ended = false;
};

// Reads fd to its end into out, and waits for ended (a pidfd; -1: none) to
// become readable, both by the deadline, in one poll each time round.
OutputAndEnd ReadUntilEnded(int fd, int ended, Deadline deadline, std::string& out) {
  std::array<char, std::size_t{64} * 1024>
      chunk;  // NOLINT(cppcoreguidelines-pro-type-member-init): read() fills it
  OutputAndEnd outcome;
  pollfd watched[2] = {{fd, POLLIN, 0}, {ended, POLLIN, 0}};
  for (;;) {
    if (outcome.readAll && (outcome.ended || ended < 0)) {
      return outcome;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return outcome;
    }
    watched[0].fd = outcome.readAll ? -1 : fd;
    watched[1].fd = outcome.ended ? -1 : ended;
    const int polled = ::poll(watched, 2, PollTimeoutMs(deadline));
    if (polled < 0 && errno != EINTR) {
      return outcome;
    }
    if (polled <= 0) {
      continue;  // EINTR, or poll's clock a little short of ours
    }
    outcome.ended = outcome.ended || (watched[1].fd >= 0 && watched[1].revents != 0);
    if (watched[0].fd >= 0 && watched[0].revents == POLLHUP) {
      outcome.readAll = true;  // nothing left, and every writer gone: the end of file, unread
    } else if (watched[0].fd >= 0 && watched[0].revents != 0) {
      const ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n < 0 && errno != EINTR) {
        return outcome;
      }
      if (n > 0) {
        out.append(chunk.data(), static_cast<std::size_t>(n));
      }
      // A short read once every writer has gone leaves nothing behind:
      // its end of file needs no read of its own.
      outcome.readAll = n == 0 || (n > 0 && static_cast<std::size_t>(n) < chunk.size() &&
                                   (watched[0].revents & POLLHUP) != 0);
    }
  }
}

}  // namespace

void Shell::SetEnvironment(const std::string& name, const std::string& value) {
  if (name.empty() || name.find_first_of(std::string("=\0", 2)) != std::string::npos ||
      value.find('\0') != std::string::npos) {
    environmentValid_ = false;
    return;
  }
  environment_.push_back(name + "=" + value);
}

void Shell::Execute(const std::string& command, const std::string& parameter) {
  result_.clear();
  exitStatus_.reset();

  // argv strings end at the first NUL: such a text cannot reach the command
  // as it stands, and running it cut short would run something else.
  if (command.find('\0') != std::string::npos || parameter.find('\0') != std::string::npos ||
      !environmentValid_) {
    return;
  }

  UniqueFd readEnd;
  UniqueFd writeEnd;
  if (!OpenPipe(readEnd, writeEnd)) {
    return;
  }
  // A command that may have to be ended leads a process group of its own,
  // so that what it started (a script's children, holding the pipe) ends
  // with it.
  const bool limited = timeLimit_.has_value();
  const Deadline deadline = limited ? std::chrono::steady_clock::now() + *timeLimit_ : Deadline::max();
  ChildPlan plan{
      .program = command,
      .onPath = true,
      .arguments = {command, parameter},
      .settings = environment_,
      .dropped = {},
      .placed = {{writeEnd.Get(), STDOUT_FILENO}},
      .apart = limited ? ChildPlan::Apart::kGroup : ChildPlan::Apart::kNot,
      .folder = {},
      // Everything of ours is close-on-exec: nothing more to close.
      .closeOthers = false,
  };
  if (keepErrorOutput_) {
    plan.placed.push_back({writeEnd.Get(), STDERR_FILENO});
  }
  const Made<pid_t, int> started = StartChild(plan);
  if (!started) {
    return;  // a child whose exec failed is reaped already
  }
  const pid_t pid = *started;

  // Unreaped, the number stays the child's, and so does its group's: both
  // are safe to signal until the reap.
  const ProcessHandle child = limited ? ProcessHandle::Open(std::to_string(pid)) : ProcessHandle();
  bool reaped = false;
  // Reaps on every way out, a failed allocation while reading included. The
  // read end is closed before the wait, so a child still writing gets EPIPE
  // instead of blocking both of us forever; one that may hang is ended.
  const ScopeExit reapOnUnwind([&] {
    if (!reaped) {
      readEnd.Reset();
      if (limited) {
        ::kill(-pid, SIGKILL);
      }
      Reap(pid);
    }
  });
  writeEnd.Reset();  // our copy would keep EOF from ever arriving
  // Room for a listing of a few hundred processes in one allocation, and
  // under the 64 KiB whose release makes malloc consolidate its heap.
  result_.reserve(kInitialResult);
  bool inTime = true;
  bool readAll = false;
  int status = -1;
  if (limited) {
    // A command's output seldom fills the pipe, so nothing need be read
    // before it ends: one wake then sees its end, its output and its end of
    // file together, where reading as it writes takes a wake for each. One
    // still running after a short while may be waiting for room in the
    // pipe, and is read as it goes from then on: one wait for both ends of
    // the run, the output to its end and the command's own, within the
    // limit.
    const int ended = child.Held() ? child.Descriptor() : -1;
    const bool endedQuietly =
        ended >= 0 &&
        PollUntil(ended, POLLIN, std::min(deadline, std::chrono::steady_clock::now() + kQuietWait));
    const OutputAndEnd outcome = ReadUntilEnded(readEnd.Get(), endedQuietly ? -1 : ended, deadline, result_);
    readAll = outcome.readAll;
    // Where no handle can be had, its end is asked after until the limit.
    inTime =
        readAll && (child.Held() ? endedQuietly || outcome.ended : (status = ReapBy(pid, deadline)) >= 0);
    reaped = status >= 0;
    if (!inTime) {
      ::kill(-pid, SIGKILL);
    }
  } else {
    readAll = ReadToEnd(readEnd.Get(), result_);
  }
  readEnd.Reset();
  if (!reaped) {
    status = Reap(pid);
    reaped = true;
  }

  if (inTime && readAll && status >= 0 && WIFEXITED(status)) {
    exitStatus_ = WEXITSTATUS(status);
  }
}

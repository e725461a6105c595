#include "launch/wayland/ClipboardKeeper.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "framework/system/ChildStart.h"
#include "framework/system/PollUntil.h"
#include "framework/system/ProgramBeside.h"
#include "framework/system/ReapBy.h"
#include "keep/KeeperMessages.h"
#include "launch/LaunchBounds.h"

namespace {

using std::chrono::steady_clock;

// No answer by the deadline, or none ever: the keeper ended first.
constexpr char kNoAnswer = 0;
constexpr char kEnded = 'x';

// The keeper's answer by the deadline.
char AnswerBy(int fd, Deadline deadline) {
  if (!PollUntil(fd, POLLIN, deadline)) {
    return kNoAnswer;
  }
  char answer = 0;
  return KeeperMessages::Receive(fd, answer) ? answer : kEnded;
}

}  // namespace

Made<std::unique_ptr<ClipboardKeeper>, std::string> ClipboardKeeper::Start(const std::string& pair,
                                                                           const std::string& handOff,
                                                                           int lock) {
  using Started = Made<std::unique_ptr<ClipboardKeeper>, std::string>;
  const std::string program = ProgramBeside(POLLWATCH_KEEPER_FROM_BIN, "clipboard-keep");
  if (program.empty()) {
    return Started::Not("its program, clipboard-keep, is not installed beside pollwatch-launch");
  }
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return Started::Not(std::string("no socket for it: ") + std::strerror(errno));
  }
  UniqueFd ours(ends[0]);
  const UniqueFd theirs(ends[1]);
  // A process of its own session, with nothing of ours but the socket
  // and the lock: what a terminal or a signal to our group does does not
  // reach it, and a pattern meant for launches or watchdogs (pkill -f
  // pollwatch) does not name it.
  const ChildPlan plan{
      .program = program,
      .onPath = false,
      // The pair is what a user knows the launch by.
      .arguments = {"clipboard-keep", pair},
      .settings = {},
      .dropped = {},
      .placed = {{theirs.Get(), KeeperMessages::kSocketFd}, {lock, KeeperMessages::kLockFd}},
      .apart = ChildPlan::Apart::kSession,
      .folder = "/",
  };
  const Made<pid_t, int> pid = StartChild(plan);
  if (!pid) {
    return Started::Not(std::string("no process for it: ") + std::strerror(pid.WhyNot()));
  }
  std::unique_ptr<ClipboardKeeper> keeper(new ClipboardKeeper(*pid, std::move(ours)));
  // A keeper that cannot be told its hand-off has ended: Ready says so.
  (void)KeeperMessages::SendHandOff(keeper->socket_.Get(), handOff);
  return keeper;
}

Made<Done, ClipboardKeeper::Unready> ClipboardKeeper::Ready(Deadline deadline) {
  const char answer = AnswerBy(socket_.Get(), deadline);
  switch (answer) {
    case KeeperMessages::kReady:
      return Done{};
    case KeeperMessages::kRefused:
      return Made<Done, Unready>::Not({true, "the system refused its connection a descriptor or memory"});
    // One that ended without a word was ended (the OOM killer, a kill):
    // the system's refusal of what it needed, as much as a refused
    // descriptor.
    case kEnded:
      return Made<Done, Unready>::Not({true, "it ended before its connection was up"});
    default:
      return Made<Done, Unready>::Not({false, "it could not reach the compositor"});
  }
}

bool ClipboardKeeper::Hold(const ClipboardContents& kept, Deadline deadline) {
  return KeeperMessages::SendContent(socket_.Get(), kept) &&
         AnswerBy(socket_.Get(), deadline) == KeeperMessages::kKept;
}

bool ClipboardKeeper::Alive() const {
  // Nothing is to come from it between its answers: a socket that reads
  // now has only its end to say.
  pollfd socket{socket_.Get(), POLLIN, 0};
  return ::poll(&socket, 1, 0) == 0;
}

bool ClipboardKeeper::GiveBack(Deadline deadline) {
  return KeeperMessages::Send(socket_.Get(), KeeperMessages::kGiveBack) &&
         AnswerBy(socket_.Get(), deadline) == KeeperMessages::kOwned;
}

void ClipboardKeeper::Dismiss() {
  (void)KeeperMessages::Send(socket_.Get(), KeeperMessages::kNothing);
  socket_.Reset();
  // It holds nothing: nothing of it is left behind the launch. One still
  // making its connection hears the word once it is made.
  (void)ReapBy(pid_, steady_clock::now() + LaunchBounds::kKeeperEnd);
}

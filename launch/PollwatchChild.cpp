/*
 * Starts a pollwatch process and sees to its end. Reaped alone writes status_, and once that is 0
 * or more the PID may belong to another process and must not be signalled. A child neither
 * released nor reaped is ended by the destructor, which can block meanwhile.
 */
#include "launch/PollwatchChild.h"

#include <sys/wait.h>

#include <csignal>

#include "framework/system/ChildStart.h"
#include "framework/system/ReapBy.h"
#include "launch/LaunchBounds.h"

namespace {

using std::chrono::steady_clock;

}  // namespace

Made<std::unique_ptr<PollwatchChild>, int> PollwatchChild::Start(const std::vector<std::string>& settings,
                                                                 const std::vector<std::string>& dropped) {
  const ChildPlan plan{
      .program = "pollwatch",
      .onPath = true,
      .arguments = {"pollwatch"},
      .settings = settings,
      .dropped = dropped,
      .placed = {},
      .apart = ChildPlan::Apart::kSession,
      .folder = "/",
  };
  const Made<pid_t, int> pid = StartChild(plan);
  if (!pid) {
    return Made<std::unique_ptr<PollwatchChild>, int>::Not(pid.WhyNot());
  }
  return std::unique_ptr<PollwatchChild>(new PollwatchChild(*pid));
}

PollwatchChild::~PollwatchChild() {
  if (!released_ && status_ < 0) {
    (void)End(LaunchBounds::kEndGrace);
  }
}

bool PollwatchChild::Reaped(steady_clock::time_point deadline) {
  // Not found (reaped elsewhere, not ours after all) is no end seen.
  const int status = ReapBy(pid_, deadline);
  if (status >= 0) {
    // An exit with 3 is kept as 3, a death by SIGKILL (9) as 137; neither can be mistaken for the
    // -1 of a child not yet reaped.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_ >= 0;
}

// A deadline long past makes this a look without a wait.
bool PollwatchChild::Ended() { return status_ >= 0 || Reaped(steady_clock::time_point::min()); }

bool PollwatchChild::End(std::chrono::milliseconds grace) {
  if (Ended()) {
    return true;
  }
  // Ours and unreaped: the number is still this very process's.
  ::kill(pid_, SIGTERM);
  if (Reaped(steady_clock::now() + grace)) {
    return true;
  }
  ::kill(pid_, SIGKILL);
  // The grace is counted afresh after SIGKILL, so End can take up to twice its argument.
  return Reaped(steady_clock::now() + grace);
}

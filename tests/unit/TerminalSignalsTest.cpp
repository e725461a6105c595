#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "framework/system/TerminalSignals.h"

namespace {

// What a child of this process finds after it has, or has not, asked to
// leave the terminal: bit 0, it leads a session of its own; bit 1, SIGINT
// is ignored.
int Outcome(bool groupLeader, bool leave) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (groupLeader) {
      ::setpgid(0, 0);  // as a shell starts a job
    }
    if (leave) {
      LeaveTerminalSession();
    }
    struct sigaction interrupt {};
    ::sigaction(SIGINT, nullptr, &interrupt);
    ::_exit((::getsid(0) == ::getpid() ? 1 : 0) | (interrupt.sa_handler == SIG_IGN ? 2 : 0));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TerminalSignalsTest, OnlyAProcessThatAsksLeavesTheTerminalsReach) {
  const struct {
    const char* name;
    bool groupLeader;
    bool leave;
    int outcome;
  } cases[] = {
      {"not asked: the launcher's session, default signals", false, false, 0},
      {"asked: a session of its own", false, true, 1},
      {"asked as a group leader, which cannot leave: the signals ignored", true, true, 2},
      {"a group leader, not asked", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Outcome(c.groupLeader, c.leave), c.outcome);
  }
}

// Whatever the starter ignored or blocked, SIGTERM ends the watchdog: one
// that a plain kill cannot end guards what nobody asked it to, for ever.
TEST(TerminalSignalsTest, SigtermEndsItWhateverItInherited) {
  const struct {
    const char* name;
    bool ignored;
    bool blocked;
  } cases[] = {
      {"inherited ignored", true, false},
      {"inherited blocked", false, true},
      {"both", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = ::fork();
    if (child == 0) {
      if (c.ignored) {
        (void)std::signal(SIGTERM, SIG_IGN);
      }
      if (c.blocked) {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &term, nullptr);
      }
      LeaveTerminalSession();
      ::kill(::getpid(), SIGTERM);
      ::_exit(0);  // only where SIGTERM did not end it
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  }
}

}  // namespace

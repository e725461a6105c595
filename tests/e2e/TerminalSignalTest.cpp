#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/CaseTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Helper.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::seconds;

// What a terminal sends to its foreground process group: Ctrl+C, closing
// the terminal, Ctrl+\, Ctrl+Z.
struct TerminalSignal {
  const char* name;
  int signal;
};

using casetable::operator<<;

class TerminalSignalTest : public ::testing::TestWithParam<TerminalSignal> {
 protected:
  Session session_{POLLWATCH_PATH};
};

// A launcher started from a terminal starts the watchdog in its own process
// group, as Python's subprocess does, and watches over nothing but itself:
// a signal meant for the launcher ends it, and that is what the watchdog is
// there for.
TEST_P(TerminalSignalTest, ALaunchersTerminalSignalEndsTheLauncherAndTheWatchdogActs) {
  const TempDir dir;
  const auto pidFile = dir.Path() / "pollwatch.pid";
  session_.StartTarget();
  ChildProcess launcher(LauncherArgv(POLLWATCH_PATH, pidFile), dir.Path() / "out", dir.Path() / "err", -1,
                        /*ownGroup=*/true);
  session_.OwnClipboard(launcher.PidText() + "," + session_.TargetPid());
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(pidFile.string() + ".ready"); }, seconds(10)));
  ::kill(launcher.Pid(), SIGUSR1);
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(pidFile); }, seconds(10)));
  const pid_t pollwatch = std::stoi(ReadFile(pidFile));
  ASSERT_TRUE(session_.WaitForWindowAt(-1000, -1000, seconds(10)));  // opened: watching the launcher

  ::kill(-launcher.Pid(), GetParam().signal);
  launcher.KillAndReap(SIGKILL);  // a stopped launcher is ended too, as its user would
  // An orphan now: ours, as the subreaper, to wait for.
  session_.AdoptPollwatch(pollwatch);
  EXPECT_EQ(session_.WaitForExit(kRoad), 0);
  EXPECT_EQ(session_.TargetTerms().size(), 1U);
  EXPECT_EQ(ReadFile(dir.Path() / "out") + ReadFile(dir.Path() / "err"), "");
}

// Started as a shell job, the watchdog leads its group and cannot leave
// the terminal's session: the terminal's signals are ignored instead.
TEST_P(TerminalSignalTest, AsAShellJobTheTerminalsSignalsAreIgnored) {
  session_.StartWatched();
  session_.StartTarget();
  session_.OwnClipboard(session_.WatchedPid() + "," + session_.TargetPid());
  session_.StartPollwatch(/*ownGroup=*/true);
  ASSERT_TRUE(session_.WaitForWindowAt(-1000, -1000, seconds(10)));

  ::kill(-session_.PollwatchPid(), GetParam().signal);
  session_.EndWatched();  // a stopped watchdog would never act on this
  EXPECT_EQ(session_.WaitForExit(kRoad), 0);
  EXPECT_EQ(session_.TargetTerms().size(), 1U);
  EXPECT_EQ(session_.Err(), "");
}

// Started by a caller that ignores or blocks SIGTERM, the watchdog still
// ends on a plain kill, at once, terminating nothing, as the README says.
TEST(InheritedSignalTest, SigtermEndsTheWatchdogWhateverTheCallerIgnoredOrBlocked) {
  const struct {
    const char* name;
    std::vector<std::string> prefix;
  } cases[] = {
      {"ignored", {"sh", "-c", "trap '' TERM; exec \"$@\"", "sh"}},
      {"blocked",
       {"python3", "-c",
        "import os, signal, sys; signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM});"
        " os.execvp(sys.argv[1], sys.argv[1:])"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session{POLLWATCH_PATH};
    session.RunPollwatchBehind(c.prefix);
    ASSERT_TRUE(session.StartWatching());
    ::kill(session.PollwatchPid(), SIGTERM);
    EXPECT_EQ(session.WaitForExit(seconds(2)), 128 + SIGTERM);
    EXPECT_TRUE(session.TargetTerms().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignalTest,
                         ::testing::Values(TerminalSignal{"INT", SIGINT}, TerminalSignal{"HUP", SIGHUP},
                                           TerminalSignal{"QUIT", SIGQUIT}, TerminalSignal{"TSTP", SIGTSTP}),
                         CaseName());

}  // namespace

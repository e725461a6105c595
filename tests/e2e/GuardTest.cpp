// The job outlives the window's process: where pollwatch ends unasked (its
// display gone, as at the end of a session; a crash; SIGKILL), its guard
// terminates the target once the watched process has gone; where pollwatch
// is asked to end, nothing of it is left and nothing is terminated.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "framework/system/ExitStatus.h"
#include "supervision/ListingOutage.h"
#include "supervision/SupervisionRule.h"
#include "tests/support/CaseTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeCommands.h"
#include "tests/support/Helper.h"
#include "tests/support/LogReceiver.h"
#include "tests/support/ProcFs.h"
#include "tests/support/Recipe.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// How the watched process comes to be and to end.
enum class Watched {
  kSleep,     // a plain process, ended by the test
  kXClient,   // a client of the display that ends 300 ms after it goes
  kLaunched,  // a plain process, the pair handed over by pollwatch-launch
};

struct GuardCase {
  const char* name;
  Watched watched;
  // What ends pollwatch: 0 for its display, else the signal sent to it.
  int signal;
  // The watched process ends this long after pollwatch has gone.
  milliseconds watchedAfter;
  bool terminated;  // does the target get its SIGTERM once it has?
  // Nothing held (a sandbox that refuses pidfd_open): the guard's own
  // period, a second, paces it, with no end of a pidfd to cut it short.
  bool withoutPidfd = false;
};

using casetable::operator<<;

class GuardTest : public ::testing::TestWithParam<GuardCase> {
 protected:
  // A display of the test's own, which it may end.
  XServer display_;
  TempDir dir_;
  Session session_{POLLWATCH_PATH};
};

// pollwatch watching the session's pair, handed over as the row says.
void StartWatching(Session& session, Watched watched, const TempDir& dir) {
  if (watched == Watched::kXClient) {
    const auto ready = dir.Path() / "x-client.ready";
    session.StartWatchedAs(XClientArgv(300, ready));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(ready); }, seconds(10)));
  } else {
    session.StartWatched();
  }
  session.StartTarget();
  if (watched == Watched::kLaunched) {
    const ScopedEnv path(
        "PATH", std::filesystem::path(POLLWATCH_PATH).parent_path().string() + ":" + InheritedPath());
    ChildProcess launcher({LAUNCH_PATH, session.WatchedPid(), session.TargetPid()});
    const std::optional<int> launched = launcher.WaitFor(seconds(20));
    ASSERT_TRUE(launched && WIFEXITED(*launched) && WEXITSTATUS(*launched) == 0);
    // Started detached: an orphan, and so ours.
    const pid_t pollwatch = RunningChildNamed("pollwatch");
    ASSERT_NE(pollwatch, 0);
    session.AdoptPollwatch(pollwatch);
  } else {
    session.OwnClipboard(session.WatchedPid() + "," + session.TargetPid());
    session.StartPollwatch();
    ASSERT_TRUE(session.WaitForWindowAt(-1000, -1000, seconds(10)));
  }
}

TEST_P(GuardTest, TheTargetIsTerminatedOnceTheWatchedProcessIsGoneUnlessPollwatchWasAskedToEnd) {
  const GuardCase& c = GetParam();
  if (c.withoutPidfd) {
    session_.RunPollwatchBehind(WithoutPidfdPrefix());
  }
  StartWatching(session_, c.watched, dir_);
  if (HasFatalFailure()) {
    return;
  }
  const pid_t guard = session_.GuardPid();
  ASSERT_NE(guard, 0) << "no guard stands by";
  EXPECT_EQ(ReadFile("/proc/" + std::to_string(guard) + "/comm"), "pollwatch-guard\n");

  if (c.signal == 0) {
    display_.End();
  } else {
    ASSERT_EQ(::kill(session_.PollwatchPid(), c.signal), 0);
  }
  const std::optional<int> status = session_.WaitForExit(seconds(5));
  ASSERT_TRUE(status.has_value()) << "pollwatch outlived its end";
  if (c.signal == 0) {
    EXPECT_EQ(*status, 1) << "the toolkit ends a process whose display goes";
  }
  if (!c.terminated) {
    // Asked to end: nothing of pollwatch is left within a second.
    EXPECT_TRUE(session_.GuardEnded(seconds(1))) << "the guard stayed";
  }

  if (c.watched == Watched::kXClient) {
    const std::optional<int> ended = session_.WaitForWatchedExit(seconds(5));
    ASSERT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0)
        << "the X client did not end by itself";
  } else {
    std::this_thread::sleep_for(c.watchedAfter);
    EXPECT_TRUE(session_.TargetTerms().empty()) << "the target was signalled while the watched process ran";
    session_.EndWatched();
  }

  if (c.terminated) {
    EXPECT_TRUE(WaitUntil([&] { return session_.TargetTerms().size() == 1; }, seconds(3)))
        << "the target outlived its watched process by more than a listing and a second";
    // The job done, nothing of pollwatch is left.
    EXPECT_TRUE(session_.GuardEnded(seconds(3))) << "the guard stayed after its job";
    EXPECT_EQ(session_.TargetTerms().size(), 1U);
  } else {
    std::this_thread::sleep_for(milliseconds(2500));
    EXPECT_TRUE(session_.TargetTerms().empty()) << "terminated after pollwatch was asked to end";
    EXPECT_TRUE(session_.TargetRunning());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, GuardTest,
    ::testing::Values(
        GuardCase{"display_then_watched_half_a_second", Watched::kSleep, 0, milliseconds(500), true},
        GuardCase{"display_then_watched_three_seconds", Watched::kSleep, 0, seconds(3), true},
        GuardCase{"display_then_its_own_x_client", Watched::kXClient, 0, {}, true},
        GuardCase{"display_then_watched_launched", Watched::kLaunched, 0, milliseconds(500), true},
        GuardCase{"sigkill", Watched::kSleep, SIGKILL, milliseconds(500), true},
        GuardCase{"sigkill_nothing_held", Watched::kSleep, SIGKILL, milliseconds(500), true, true},
        GuardCase{"sigsegv", Watched::kSleep, SIGSEGV, milliseconds(500), true},
        GuardCase{"sigabrt", Watched::kSleep, SIGABRT, milliseconds(500), true},
        GuardCase{"sigterm", Watched::kSleep, SIGTERM, milliseconds(500), false},
        GuardCase{"sigint", Watched::kSleep, SIGINT, milliseconds(500), false},
        GuardCase{"sighup", Watched::kSleep, SIGHUP, milliseconds(500), false},
        GuardCase{"sigterm_launched", Watched::kLaunched, SIGTERM, milliseconds(500), false}),
    CaseName());

// While pollwatch lives, the guard only waits: no listing, no timer, no
// display, the pair's processes held.
TEST(GuardStandingBy, CostsNothingAndHoldsNoDisplay) {
  Session session{POLLWATCH_PATH};
  ASSERT_TRUE(session.StartWatching());
  const pid_t guard = session.GuardPid();
  ASSERT_NE(guard, 0);
  // Blocked in a read of its pipe, and nothing else: no timer wakes it.
  const std::string call = ReadFile("/proc/" + std::to_string(guard) + "/syscall");
  EXPECT_EQ(call.substr(0, call.find(' ', call.find(' ') + 1)), std::to_string(SYS_read) + " 0x3") << call;
  EXPECT_TRUE(ChildrenOf(guard).empty()) << "it ran something while pollwatch watches";
  EXPECT_EQ(PidfdsHeld(guard), 2) << "both processes held";
  // Its pipe and the two pidfds beside its standard three: no socket.
  EXPECT_EQ(OpenDescriptors(guard), 6);
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(guard) + "/cwd"), "/");
  session.ExpectTheMainRoad();
  // The job done by pollwatch, its guard goes with it.
  EXPECT_TRUE(session.GuardEnded(seconds(1)));
}

// A guard carrying the job on is stopped as pollwatch is, by SIGTERM, and
// terminates nothing.
TEST(GuardAfterPollwatch, StopsOnItsOwnSigtermAndTerminatesNothing) {
  Session session{POLLWATCH_PATH};
  ASSERT_TRUE(session.StartWatching());
  const pid_t guard = session.GuardPid();
  ASSERT_NE(guard, 0);
  ASSERT_EQ(::kill(session.PollwatchPid(), SIGKILL), 0);
  ASSERT_TRUE(session.WaitForExit(seconds(5)).has_value());
  // Ours now, as subreaper: the signal reaches that very process.
  ASSERT_TRUE(WaitUntil([&] { return ChildrenOf(::getpid()).count(guard) != 0; }, seconds(2)));
  ASSERT_EQ(::kill(guard, SIGTERM), 0);
  EXPECT_TRUE(session.GuardEnded(seconds(1))) << "the guard outlived its SIGTERM";
  session.EndWatched();
  std::this_thread::sleep_for(milliseconds(2500));
  EXPECT_TRUE(session.TargetTerms().empty());
  EXPECT_TRUE(session.TargetRunning());
}

// What pollwatch's starter leaves behind changes nothing of the job: closed
// standard streams (opened on /dev/null before anything else, so that the
// display connection, a pipe or a pidfd never takes their numbers, where
// a stray write to stderr would land in it), an ignored SIGCHLD (inherited
// across exec: no listing pollwatch or its guard runs could be reaped; the
// pair not held, by a pidfd_open made to fail, so that only listings can
// tell), a shell job's SIGKILL to pollwatch's whole process group. The
// guard never acts while the watched process runs, and acts once it has
// gone.
struct LeftoverCase {
  const char* name;
  std::vector<std::string> prefix;  // what starts pollwatch
  bool offscreen;                   // no window to wait for: the guard shows it watches
  bool ownGroup;                    // pollwatch leads a group, as a shell job does
  enum class End { kMainRoad, kSigkill, kGroupSigkill } end;
  std::vector<int> closed = {};  // the standard streams the starter closed
};

class StarterLeftoversTest : public ::testing::TestWithParam<LeftoverCase> {
 protected:
  XServer display_;
  Session session_{POLLWATCH_PATH};
};

TEST_P(StarterLeftoversTest, TheJobIsDoneAsIfNothingWereLeft) {
  const LeftoverCase& c = GetParam();
  session_.StartWatched();
  session_.StartTarget();
  session_.OwnClipboard(session_.WatchedPid() + "," + session_.TargetPid());
  session_.RunPollwatchBehind(c.prefix);
  session_.StartPollwatch(c.ownGroup);
  if (!c.offscreen) {
    ASSERT_TRUE(session_.WaitForWindowAt(-1000, -1000, seconds(10)));
  }
  ASSERT_NE(session_.GuardPid(seconds(10)), 0) << "no guard stands by";
  for (const int fd : c.closed) {
    std::error_code failed;
    const std::filesystem::path standard = std::filesystem::read_symlink(
        "/proc/" + std::to_string(session_.PollwatchPid()) + "/fd/" + std::to_string(fd), failed);
    EXPECT_EQ(standard, "/dev/null") << "the starter's closed " << fd;
  }
  if (c.end == LeftoverCase::End::kMainRoad) {
    session_.ExpectTheMainRoad();
    return;
  }
  // Watching: the guard has been told so once pollwatch's window is up,
  // and on the offscreen platform a firing later.
  std::this_thread::sleep_for(milliseconds(1500));
  const pid_t pollwatch = session_.PollwatchPid();
  ASSERT_EQ(::kill(c.end == LeftoverCase::End::kGroupSigkill ? -pollwatch : pollwatch, SIGKILL), 0);
  ASSERT_TRUE(session_.WaitForExit(seconds(5)).has_value());
  session_.ExpectTheGuardCarriesTheJobOn(milliseconds(1500), seconds(4));
}

const std::vector<std::string> kOffscreen = {"env", "QT_QPA_PLATFORM=offscreen"};

// Runs what follows with SIGCHLD ignored, as a daemon that reaps nothing
// leaves it, and with no process held.
std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

const std::vector<std::string> kChildSignalIgnoredNothingHeld =
    Then(WithoutPidfdPrefix(),
         {"python3", "-c",
          "import os, signal, sys; signal.signal(signal.SIGCHLD, signal.SIG_IGN); os.execv(sys.argv[1], "
          "sys.argv[1:])"});

INSTANTIATE_TEST_SUITE_P(
    Starters, StarterLeftoversTest,
    ::testing::Values(LeftoverCase{"standard_input_closed",
                                   {"/bin/sh", "-c", "exec \"$0\" <&-"},
                                   false,
                                   false,
                                   LeftoverCase::End::kSigkill,
                                   {0}},
                      LeftoverCase{"every_standard_stream_closed",
                                   {"/bin/sh", "-c", "exec \"$0\" <&- >&- 2>&-"},
                                   false,
                                   false,
                                   LeftoverCase::End::kSigkill,
                                   {0, 1, 2}},
                      LeftoverCase{"every_standard_stream_closed_offscreen",
                                   Then(kOffscreen, {"/bin/sh", "-c", "exec \"$0\" <&- >&- 2>&-"}),
                                   true,
                                   false,
                                   LeftoverCase::End::kSigkill,
                                   {0, 1, 2}},
                      LeftoverCase{"sigchld_ignored_main_road", kChildSignalIgnoredNothingHeld, false, false,
                                   LeftoverCase::End::kMainRoad},
                      LeftoverCase{"sigchld_ignored_then_sigkill", kChildSignalIgnoredNothingHeld, false,
                                   false, LeftoverCase::End::kSigkill},
                      LeftoverCase{"its_group_sigkilled", {}, false, true, LeftoverCase::End::kGroupSigkill}),
    CaseName());

// Whatever numbers pollwatch's descriptors have when it starts its guard,
// the guard finds its pipe at 3 and the pidfds of the watched process and
// the target at 4 and 5 (/dev/null where one is not held), and nothing
// more: not what pollwatch's own starter passed on without close-on-exec.
TEST(GuardsDescriptors, AreWhereTheGuardLooksWhateverNumbersTheyHad) {
  const TempDir dir;
  ChildProcess watched({"sleep", "100"});
  ChildProcess target({"sleep", "100"});
  const std::string both = "3=pipe 4=" + watched.PidText() + " 5=" + target.PidText() + " more=0\n";
  const struct {
    const char* layout;
    std::string found;
  } cases[] = {
      {"plain", both},
      {"low", both},
      {"stdin-closed", both},
      {"inherited", both},
      {"target-unheld", "3=pipe 4=" + watched.PidText() + " 5=null more=0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const auto out = dir.Path() / (std::string(c.layout) + ".out");
    ChildProcess probe({GUARD_PLAN_PROBE_PATH, GUARD_PATH, watched.PidText(), target.PidText(), c.layout},
                       out);
    const std::optional<int> status = probe.WaitFor(seconds(10));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(ReadFile(out), c.found);
  }
}

// A guard given a pidfd that names another process than the PID text it
// stands for, the watched one's or the target's, acts on nothing: it ends
// at once, and the target is left be though the watched PID text names no
// running process. Its end leaves its line in the system log (as root,
// where the test can put a listener of its own there).
class AnotherProcessesHandleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AnotherProcessesHandleTest, IsNotActedOn) {
  const TempDir dir;
  Session session{POLLWATCH_PATH};
  session.StartTarget();
  ChildProcess decoy({"sleep", "100"});
  ChildProcess gone({"true"});
  ASSERT_TRUE(gone.WaitFor(seconds(5)).has_value());
  const auto out = dir.Path() / "probe.out";
  LogReceiver log;
  std::vector<std::string> argv = ::geteuid() == 0 ? log.Prefix() : std::vector<std::string>{};
  argv.insert(argv.end(), {GUARD_PLAN_PROBE_PATH, GUARD_PATH, gone.PidText(), session.TargetPid(),
                           std::string(GetParam()) + ":" + decoy.PidText()});
  ChildProcess probe(argv, out);
  ASSERT_TRUE(probe.WaitFor(seconds(10)).has_value());
  const pid_t guard = static_cast<pid_t>(std::stol(ReadFile(out)));
  // Ours as subreaper, once the probe has gone.
  ASSERT_TRUE(WaitUntil([&] { return ChildrenOf(::getpid()).count(guard) != 0; }, seconds(2)));
  const std::unique_ptr<ChildProcess> adopted = ChildProcess::Adopt(guard);
  const std::optional<int> ended = adopted->WaitFor(seconds(2));
  ASSERT_TRUE(ended.has_value()) << "the guard went on with a handle that is not the watched process's";
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 70);
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_TRUE(session.TargetTerms().empty());
  EXPECT_TRUE(decoy.Running());
  if (::geteuid() == 0) {
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].starts_with("<11>")) << lines[0];
    EXPECT_NE(lines[0].find("pollwatch-guard[" + std::to_string(guard) + "]: status 70: the process handles"),
              std::string::npos)
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; pair " + gone.PidText() + "," + session.TargetPid())) << lines[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Decoys, AnotherProcessesHandleTest, ::testing::Values("decoy", "decoy-target"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "decoy" ? "watched" : "target";
                         });

// A guard carrying the job on for a pair it cannot hold, whose listing
// then fails at every firing, does not run ps for ever: after the minute
// every listing is given, it ends 69 and terminates nothing.
TEST(GuardAfterPollwatch, AListingThatNeverAnswersEndsItWith69) {
  const TempDir dir;
  const auto failing = dir.Path() / "ps-fails";
  FakeCommands fake;
  fake.PsInFrontOfTheRealOne("[ -e '" + failing.string() + "' ] && exit 1\n");
  Session session{POLLWATCH_PATH};
  session.RunPollwatchBehind(WithoutPidfdPrefix());
  ASSERT_TRUE(session.StartWatching());
  const pid_t guard = session.GuardPid();
  ASSERT_NE(guard, 0);
  ASSERT_EQ(::kill(session.PollwatchPid(), SIGKILL), 0);
  ASSERT_TRUE(session.WaitForExit(seconds(5)).has_value());
  dir.Write("ps-fails", "");
  ASSERT_TRUE(WaitUntil([&] { return ChildrenOf(::getpid()).count(guard) != 0; }, seconds(2)));
  const std::unique_ptr<ChildProcess> adopted = ChildProcess::Adopt(guard);
  const std::optional<int> ended = adopted->WaitFor(ListingOutage::kLimit + seconds(10));
  ASSERT_TRUE(ended.has_value()) << "the guard went on listing past the minute";
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == ExitStatus::kUnavailable);
  EXPECT_TRUE(session.TargetTerms().empty());
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/App.h"
#include "framework/system/CommandLine.h"
#include "framework/system/ExitStatus.h"
#include "tests/support/CaseTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeCommands.h"
#include "tests/support/Reachable.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"
#include "tests/support/XOwner.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The program's own.

class PollwatchTest : public ::testing::Test {
 protected:
  Session session_{POLLWATCH_PATH};
};

TEST_F(PollwatchTest, WindowStandsOffScreenQuietlyAndTheClipboardIsKept) {
  const auto window = session_.StartWatching();
  ASSERT_TRUE(window.has_value());
  const std::string handOff = session_.WatchedPid() + "," + session_.TargetPid();
  EXPECT_EQ(window->width, 482);
  EXPECT_EQ(window->height, 225);
  EXPECT_EQ(Session::ClipboardText(), handOff);
  EXPECT_EQ(session_.WaitForExit(milliseconds(2500)), std::nullopt);  // watching, not acting
  EXPECT_TRUE(session_.TargetRunning());
  EXPECT_EQ(session_.Out(), "");
  EXPECT_EQ(session_.Err(), "");
}

TEST_F(PollwatchTest, MainRoadTerminatesTheTargetOnceTheWatchedProcessEnds) {
  ASSERT_TRUE(session_.StartWatching());
  EXPECT_TRUE(session_.TargetTerms().empty());
  session_.ExpectTheMainRoad();
  EXPECT_FALSE(session_.TargetRunning());
}

// A listing that fails once, with the watched process alive all along, must
// not pass for the end of that process.
TEST_F(PollwatchTest, AListingThatFailsOnceTerminatesNothing) {
  FakeCommands fake;
  fake.PsInFrontOfTheRealOne("[ \"$call\" -eq 1 ] && exit 1\n");
  ASSERT_TRUE(session_.StartWatching());
  ASSERT_TRUE(WaitUntil([&] { return !fake.Calls().empty(); }, kRoad));
  session_.ExpectWatchingThenTheMainRoad(milliseconds(2500));
}

// A user's PS_FORMAT that puts the command first would have the watched
// process look gone at the first firing.
TEST_F(PollwatchTest, TheUsersPsFormatDoesNotEndTheWatchEarly) {
  const ScopedEnv setting("PS_FORMAT", "comm,pid");
  ASSERT_TRUE(session_.StartWatching());
  session_.ExpectWatchingThenTheMainRoad(milliseconds(2500));
}

TEST_F(PollwatchTest, TargetGoneFirstMeansQuitWithoutTermination) {
  ASSERT_TRUE(session_.StartWatching());
  session_.EndTarget();
  EXPECT_EQ(session_.WaitForExit(milliseconds(2500)), std::nullopt);
  session_.EndWatched();
  EXPECT_EQ(session_.WaitForExit(kRoad), 0);
  EXPECT_EQ(session_.Err(), "");
}

TEST_F(PollwatchTest, ATargetThatIgnoresTerminationGetsOneRequest) {
  ASSERT_TRUE(session_.StartWatching(/*stubbornTarget=*/true));
  session_.EndWatched();
  EXPECT_EQ(session_.WaitForExit(kRoad), 0);
  EXPECT_EQ(session_.TargetTerms().size(), 1U);
  EXPECT_TRUE(session_.TargetRunning());
}

TEST_F(PollwatchTest, AnEmptyClipboardQuitsAtTheFirstFiringAndTerminatesNothing) {
  session_.StartWatched();
  session_.StartTarget();
  session_.StartPollwatch();  // nobody owns the clipboard
  EXPECT_EQ(session_.WaitForExit(kRoad), 0);
  EXPECT_TRUE(session_.TargetTerms().empty());
  EXPECT_TRUE(session_.TargetRunning());
  EXPECT_EQ(session_.Err(), "");
}

// An owner that took the clipboard and never answers: the hand-off cannot
// be read, and that is a failure of its own, not an empty clipboard.
TEST_F(PollwatchTest, AHandOffThatCannotBeReadEndsItQuietlyWithItsOwnStatus) {
  session_.StartWatched();
  session_.StartTarget();
  session_.OwnClipboard(session_.WatchedPid() + "," + session_.TargetPid());
  session_.StopClipboardOwner();
  session_.StartPollwatch();
  // The read's bound, a second more, and the start of an instrumented build.
  EXPECT_EQ(session_.WaitForExit(seconds(5)), ExitStatus::kNoInput);
  EXPECT_EQ(session_.Out(), "");
  EXPECT_EQ(session_.Err(), "");
  EXPECT_TRUE(session_.TargetTerms().empty());
  EXPECT_TRUE(session_.TargetRunning());
}

// The read asks the owner once, so an owner that serves one request leaves
// no hand-off behind for a later launch to find stale.
TEST_F(PollwatchTest, AOneTimeOwnerIsEnoughAndNoStaleHandOffIsLeft) {
  session_.StartWatched();
  session_.StartTarget();
  session_.OwnClipboardOnce(session_.WatchedPid() + "," + session_.TargetPid());
  session_.StartPollwatch();
  ASSERT_TRUE(session_.WaitForWindowAt(-1000, -1000, seconds(10)));
  EXPECT_TRUE(session_.ClipboardOwnerExited(seconds(5)));
  EXPECT_FALSE(ClipboardHasOwner());
  session_.ExpectWatchingThenTheMainRoad(milliseconds(1500));
}

// Hand-off texts as the launching program may leave them. "W" and "T" stand
// for the PIDs of the watched process and the target.
struct HandOffCase {
  const char* name;
  const char* text;
  bool terminated;  // does the target get its SIGTERM?
};

using casetable::operator<<;

std::string Expand(const std::string& pattern, const std::string& watched, const std::string& target) {
  std::string text;
  for (const char c : pattern) {
    text += c == 'W' ? watched : c == 'T' ? target : std::string(1, c);
  }
  return text;
}

class HandOffTest : public PollwatchTest, public ::testing::WithParamInterface<HandOffCase> {};

TEST_P(HandOffTest, ActsOnThePidTextsAsTheyStand) {
  const HandOffCase& c = GetParam();
  session_.StartWatched();
  session_.StartTarget();
  session_.OwnClipboard(Expand(c.text, session_.WatchedPid(), session_.TargetPid()));
  session_.StartPollwatch();
  // Either it acts at the first firing (a watched text that is never
  // found), or it watches until the watched process ends.
  if (!session_.WaitForExit(milliseconds(2500))) {
    session_.EndWatched();
  }
  EXPECT_EQ(session_.WaitForExit(kRoad), 0);
  EXPECT_EQ(session_.TargetTerms().size(), c.terminated ? 1U : 0U);
  EXPECT_EQ(session_.Err(), "");
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, HandOffTest,
                         ::testing::Values(HandOffCase{"plain", "W,T", true},
                                           HandOffCase{"third_field_ignored", "W,T,junk", true},
                                           HandOffCase{"trailing_line_end", "W,T\n", false},
                                           HandOffCase{"blank_before_target", "W, T", false},
                                           HandOffCase{"watched_only", "W", false},
                                           HandOffCase{"same_pid_twice", "W,W", false},
                                           HandOffCase{"leading_zero_target", "W,0T", false},
                                           HandOffCase{"leading_zero_watched_acts_at_once", "0W,T", true},
                                           HandOffCase{"signed_watched_acts_at_once", "+W,T", true},
                                           HandOffCase{"empty_watched_acts_at_once", ",T", true},
                                           HandOffCase{"blank_watched_acts_at_once", "W ,T", true},
                                           HandOffCase{"empty_text", "", false}),
                         CaseName());

// A hand-off naming PID 1 as its target is no usable hand-off: once the
// watched process ended, its SIGTERM would end the system, a container or
// a user's manager. kill is a fake here, so that nothing real could be.
TEST_F(PollwatchTest, PidOneIsNoTarget) {
  FakeCommands fake;
  fake.Kill();
  session_.StartWatched();
  session_.OwnClipboard(session_.WatchedPid() + ",1");
  session_.StartPollwatch();
  EXPECT_EQ(session_.WaitForExit(kRoad), ExitStatus::kNoInput);
  session_.EndWatched();
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_EQ(session_.Err(), "");
}

// A kill that could not be started (the system would not give the
// process for it: vfork failed once, by strace) is no termination: the
// next firing makes it, and only then is the job done. The pair is held,
// so kill is the first command pollwatch runs; -D keeps the PID its own.
TEST_F(PollwatchTest, AKillThatCouldNotBeStartedIsMadeAtTheNextFiring) {
  session_.StartWatched();
  session_.StartTarget();
  session_.OwnClipboard(session_.WatchedPid() + "," + session_.TargetPid());
  // LeakSanitizer cannot run under a tracer.
  session_.RunPollwatchBehind({"env", "ASAN_OPTIONS=detect_leaks=0:fast_unwind_on_malloc=0", "strace", "-D",
                               "-qq", "-o", "/dev/null", "-e", "trace=vfork", "-e",
                               "inject=vfork:error=EAGAIN:when=1"});
  session_.StartPollwatch();
  ASSERT_TRUE(session_.WaitForWindowAt(-1000, -1000, seconds(10)));
  session_.ExpectTheMainRoad();
}

// A kill that never ends (its exec stuck on a hung mount, say) is ended at
// its bound, the 5 s the README gives, with what it started, and counts as
// not made: the next firing makes it, and the watchdog is never held for
// good.
TEST_F(PollwatchTest, AKillThatNeverEndsIsEndedAndMadeAgain) {
  FakeCommands fake;
  fake.InFrontOfTheRealOne("kill", "[ \"$call\" = 1 ] && exec sleep 1000\n");
  ASSERT_TRUE(session_.StartWatching());
  session_.EndWatched();
  EXPECT_EQ(session_.WaitForExit(seconds(5) + kRoad), 0) << "held by a kill that never ends";
  EXPECT_EQ(session_.TargetTerms().size(), 1U);
  EXPECT_EQ(fake.Calls().size(), 2U);
}

// kill refused, the target another user's: a status of its own, at once,
// not 0, and the target runs on; in the user's locale too, where kill says
// so in the user's words (procps's and the C library's messages are
// translated). pollwatch runs as nobody, the target as root.
TEST(TerminationRefusedTest, EndsWithItsOwnStatusInEveryLocale) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, to give the target another user than pollwatch's";
  }
  const std::vector<std::string> asNobody{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                          "--"};
  for (const char* locale : {"C.UTF-8", "fr_FR.UTF-8"}) {
    SCOPED_TRACE(locale);
    Session session{POLLWATCH_PATH};
    session.StartWatched();
    session.StartTarget();
    // The locale is there, and kill speaks it (scripts/test makes it): its
    // refusal, asked as pollwatch will be, is in other words than C's.
    std::vector<std::string> probe{"sh", "-c", "exec \"$@\" 2>&1", "sh"};
    probe.insert(probe.end(), asNobody.begin(), asNobody.end());
    probe.insert(probe.end(),
                 {"env", std::string("LC_ALL=") + locale, "kill", "-s", "0", session.TargetPid()});
    const std::string said = RunCommand(probe);
    ASSERT_NE(said.find(std::string(locale) == "C.UTF-8" ? "Operation not permitted"
                                                         : "Op\xc3\xa9ration non permise"),
              std::string::npos)
        << said << "(scripts/test makes the locale: localedef -i fr_FR -f UTF-8 fr_FR.UTF-8, with libc-l10n)";
    session.OwnClipboard(session.WatchedPid() + "," + session.TargetPid());
    const char* leaks = std::getenv("LSAN_OPTIONS");
    std::vector<std::string> prefix{"env", std::string("LC_ALL=") + locale,
                                    "LSAN_OPTIONS=" + ReachableFiles(leaks != nullptr ? leaks : "")};
    prefix.insert(prefix.end(), asNobody.begin(), asNobody.end());
    session.RunPollwatchBehind(prefix);
    session.StartPollwatch();
    ASSERT_TRUE(session.WaitForWindowAt(-1000, -1000, seconds(10)));
    session.EndWatched();
    EXPECT_EQ(session.WaitForExit(kRoad), ExitStatus::kNoPermission) << session.Err();
    EXPECT_TRUE(session.TargetTerms().empty());
    EXPECT_TRUE(session.TargetRunning());
  }
}

// Quit is an end asked for: the guard goes with the window, and the target
// is not terminated when the watched process ends afterwards.
TEST_F(PollwatchTest, CtrlQQuitsWithZeroAndLeavesTheTargetRunning) {
  const auto window = session_.StartWatching();
  ASSERT_TRUE(window.has_value());
  ASSERT_NE(session_.GuardPid(), 0);
  // A bare X server has no window manager to hand out focus.
  int status = -1;
  RunCommand({"xdotool", "windowfocus", "--sync", Hex(window->id)}, &status);
  ASSERT_EQ(status, 0);
  RunCommand({"xdotool", "key", "ctrl+q"}, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(session_.WaitForExit(kRoad), 0);
  EXPECT_TRUE(session_.GuardEnded(std::chrono::seconds(1))) << "the guard stayed";
  session_.EndWatched();
  std::this_thread::sleep_for(milliseconds(2500));
  EXPECT_TRUE(session_.TargetTerms().empty());
  EXPECT_TRUE(session_.TargetRunning());
}

// The first things a new user types are answered, and read no clipboard:
// the pair there, whose watched process ends at once, is never acted on,
// and nothing is left running. The guard answers the same way.
TEST(CommandLineTest, HelpVersionAndATypoAreAnsweredAndNothingIsActedOn) {
  const std::regex version(R"(pollwatch(-guard)? [0-9]+\.[0-9]+\.[0-9]+\n)");
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    bool usage;  // on stdout, with the manual page's name last
    const char* err;
  } cases[] = {
      {"help", {"--help"}, 0, true, ""},
      {"help_short", {"-h"}, 0, true, ""},
      {"version", {"--version"}, 0, false, ""},
      {"typo",
       {"--bogus"},
       ExitStatus::kUsage,
       false,
       "pollwatch: takes no arguments, was given '--bogus' (see pollwatch --help)\n"},
      {"help_among_others",
       {"--help", "x"},
       ExitStatus::kUsage,
       false,
       "pollwatch: takes no arguments, was given '--help' (see pollwatch --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session{POLLWATCH_PATH};
    session.StartWatched();
    session.StartTarget();
    session.OwnClipboard(session.WatchedPid() + "," + session.TargetPid());
    session.StartPollwatch(false, c.arguments);
    session.EndWatched();
    EXPECT_EQ(session.WaitForExit(kRoad), c.status);
    const std::string out = session.Out();
    if (c.usage) {
      EXPECT_TRUE(out.starts_with("usage: pollwatch\n")) << out;
      EXPECT_TRUE(out.ends_with("pollwatch(1) for its statuses and the system log's lines.\n")) << out;
    } else if (c.status == 0) {
      EXPECT_TRUE(std::regex_match(out, version)) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(session.Err(), c.err);
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_TRUE(session.TargetTerms().empty());
    EXPECT_TRUE(session.TargetRunning());
  }
  const TempDir dir;
  const struct {
    const char* asked;
    int status;
  } guardAsks[] = {{"--help", 0}, {"--version", 0}, {"--bogus", ExitStatus::kUsage}};
  for (const auto& ask : guardAsks) {
    SCOPED_TRACE(std::string("guard ") + ask.asked);
    ChildProcess guard({GUARD_PATH, ask.asked}, dir.Path() / "out", dir.Path() / "err");
    const std::optional<int> status = guard.WaitFor(seconds(5));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == ask.status);
    const std::string out = ReadFile(dir.Path() / "out");
    if (ask.status != 0) {
      EXPECT_EQ(out, "");
      EXPECT_EQ(ReadFile(dir.Path() / "err"),
                std::string("pollwatch-guard: takes no arguments, was given '") + ask.asked +
                    "' (see pollwatch-guard --help)\n");
    } else if (std::string(ask.asked) == "--version") {
      EXPECT_TRUE(std::regex_match(out, version)) << out;
    } else {
      EXPECT_TRUE(out.starts_with("usage: pollwatch-guard")) << out;
    }
  }
}

TEST_F(PollwatchTest, WithoutADisplayItFailsQuietlyAndTerminatesNothing) {
  const std::optional<std::string> displays[] = {std::nullopt, ":4242", "nonsense"};
  for (const auto& display : displays) {
    SCOPED_TRACE(display.value_or("DISPLAY unset"));
    Session session{POLLWATCH_PATH};
    session.StartWatched();
    session.StartTarget();
    const ScopedEnv env("DISPLAY", display);
    session.StartPollwatch();
    EXPECT_EQ(session.WaitForExit(kRoad), 1);
    EXPECT_EQ(session.Out(), "");
    EXPECT_EQ(session.Err(), "");
    EXPECT_TRUE(session.TargetRunning());
  }
}

// A Wayland session named where none answers, beside a working X display:
// the clipboard is that session's, unread (66), and libwayland's own
// complaint ("XDG_RUNTIME_DIR is invalid or not set") is not printed.
TEST_F(PollwatchTest, AWaylandSessionThatCannotBeReachedIsSaidQuietly) {
  session_.StartWatched();
  session_.StartTarget();
  session_.OwnClipboard(session_.WatchedPid() + "," + session_.TargetPid());
  const ScopedEnv wayland("WAYLAND_DISPLAY", "pollwatch-test-no-such-compositor");
  const ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  session_.StartPollwatch();
  EXPECT_EQ(session_.WaitForExit(kRoad), ExitStatus::kNoInput);
  EXPECT_EQ(session_.Out(), "");
  EXPECT_EQ(session_.Err(), "");
  EXPECT_TRUE(session_.TargetTerms().empty());
}

// A user who copied a log file before a launch whose own copy failed:
// pollwatch takes no more of it than the hand-off's cap, gives up within
// the read's bound, says it could not read the hand-off, and terminates
// nothing, its peak memory close to that of a run that took a real one.
TEST_F(PollwatchTest, AHugeClipboardIsRefusedInTheBoundWithLittleMemory) {
  ASSERT_TRUE(session_.StartWatching());
  session_.ExpectTheMainRoad();
  const std::optional<long> idle = session_.PollwatchPeakKiB();
  ASSERT_TRUE(idle.has_value());

  Session session{POLLWATCH_PATH};
  session.StartWatched();
  session.StartTarget();
  const TempDir dir;
  std::string log = session.WatchedPid() + "," + session.TargetPid() + "\n";
  log.resize(std::size_t{256} * 1024, 'x');
  const ChildProcess owner(XOwnerArgv(
      {.served = {{"UTF8_STRING", log}}, .incr = true, .chunk = log.size(), .total = 300ULL << 20U},
      dir.Path(), dir.Path() / "ready"));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir.Path() / "ready"); }, seconds(10)));
  const auto started = std::chrono::steady_clock::now();
  session.StartPollwatch();
  EXPECT_EQ(session.WaitForExit(seconds(3) + seconds(2)), ExitStatus::kNoInput);
  EXPECT_LE(std::chrono::steady_clock::now() - started, seconds(2) + seconds(1))
      << "the read's bound and a second";
  const std::optional<long> peak = session.PollwatchPeakKiB();
  ASSERT_TRUE(peak.has_value());
  EXPECT_LE(*peak, *idle * 3 / 2) << "idle: " << *idle << " KiB";
  EXPECT_TRUE(session.TargetTerms().empty());
  EXPECT_TRUE(session.TargetRunning());
  EXPECT_EQ(session.Out(), "");
  EXPECT_EQ(session.Err(), "");
}

// An owner that serves the hand-off under its own type and other text
// besides (as a launcher that cannot help offering text would): the type
// is the hand-off.
TEST_F(PollwatchTest, TheHandOffsTypeIsTakenOverTheText) {
  session_.StartWatched();
  session_.StartTarget();
  session_.OwnClipboardAs({.served = {{"UTF8_STRING", "9,9"},
                                      {HandOff::kType, session_.WatchedPid() + "," + session_.TargetPid()}}});
  session_.StartPollwatch();
  session_.ExpectWatchingThenTheMainRoad(milliseconds(2500));
}

}  // namespace

// An end that leaves the job undone is seen where nobody reads a status:
// pollwatch started by a launcher outlives it, and its guard is nobody's
// child. Each such end, and the guard's taking over, leaves one line in the
// system log; the main road leaves none. kill's say is read whole: only its
// "no" is a refusal, and whatever else keeps it from answering is tried
// again at the next firing. Each test runs pollwatch with a listener of its
// own at /dev/log, in a mount namespace of its own: as root only.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/system/ExitStatus.h"
#include "supervision/ListingOutage.h"
#include "supervision/SupervisionRule.h"
#include "tests/support/CaseTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeCommands.h"
#include "tests/support/LogReceiver.h"
#include "tests/support/ProcFs.h"
#include "tests/support/Recipe.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"
#include "tests/support/XOwner.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Shell code in front of the real kill ($call: this call's number).
constexpr const char* kRealKill = "";
constexpr const char* kKill127Once = "[ \"$call\" = 1 ] && exit 127\n";
constexpr const char* kKillSegvOnce = "[ \"$call\" = 1 ] && kill -SEGV $$\n";
constexpr const char* kKillRefuses = "printf 'kill: (%s) - Operation not permitted\\n' \"$1\" >&2; exit 1\n";
constexpr const char* kKill127 = "exit 127\n";
// The real kill, its first run with one call of its loader failed as under
// memory pressure or a failing disk: it then exits 127, having asked
// nothing.
std::string KillFault(const std::string& call, const std::string& error) {
  return "[ \"$call\" = 1 ] && exec strace -f -qq -o /dev/null -e inject=" + call + ":error=" + error +
         ":when=1 kill \"$@\"\n";
}

constexpr const char* kTakeOver = "pollwatch ended unasked";

// What one line must say: who wrote it (the guard, else pollwatch) and
// the words its cause begins with, the status first where there is one.
// The take-over is the one notice; every other line is an error.
struct Line {
  bool guard;
  std::string words;
};

class LoggedRun {
 public:
  explicit LoggedRun(const std::string& killBefore, LogReceiver::Kind kind = LogReceiver::Kind::kDatagram)
      : log_(kind) {
    if (!killBefore.empty()) {
      fake_.InFrontOfTheRealOne("kill", killBefore);
    }
    session_.RunPollwatchBehind(log_.Prefix());
  }

  // pollwatch watching the session's pair, its guard standing by.
  void StartWatching() {
    ASSERT_TRUE(session_.StartWatching());
    pollwatch_ = session_.PollwatchPid();
    guard_ = session_.GuardPid();
    ASSERT_NE(guard_, 0);
  }

  // Ends pollwatch unasked; from then on the guard is this process's
  // child, as subreaper.
  std::unique_ptr<ChildProcess> KillPollwatch() {
    EXPECT_EQ(::kill(pollwatch_, SIGKILL), 0);
    EXPECT_TRUE(session_.WaitForExit(seconds(5)).has_value());
    EXPECT_TRUE(WaitUntil([&] { return ChildrenOf(::getpid()).count(guard_) != 0; }, seconds(2)));
    return ChildProcess::Adopt(guard_);
  }

  // The lines received are these, in order, each in the whole form the log
  // is sent: the user facility and the line's severity, the writer and its
  // PID, the cause, then the pair (the watched text as handed off, where
  // that is not the watched process's PID).
  void ExpectLines(const std::vector<Line>& expected,
                   const std::optional<std::string>& watched = std::nullopt) {
    const std::vector<std::string> lines = log_.Lines();
    ASSERT_EQ(lines.size(), expected.size()) << Joined(lines);
    const std::string pair = "; pair " + watched.value_or(session_.WatchedPid()) + "," + session_.TargetPid();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string writer = expected[i].guard ? "pollwatch-guard[" + std::to_string(guard_) + "]: "
                                                   : "pollwatch[" + std::to_string(pollwatch_) + "]: ";
      // LOG_USER, and LOG_NOTICE for the take-over, LOG_ERR for the rest.
      EXPECT_TRUE(lines[i].starts_with(expected[i].words == kTakeOver ? "<13>" : "<11>")) << lines[i];
      EXPECT_NE(lines[i].find(writer + expected[i].words), std::string::npos) << lines[i];
      EXPECT_TRUE(lines[i].ends_with(pair)) << lines[i];
    }
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
      joined += line + "\n";
    }
    return joined;
  }

  FakeCommands fake_;
  LogReceiver log_;
  Session session_{POLLWATCH_PATH};
  pid_t pollwatch_ = 0;
  pid_t guard_ = 0;
};

bool IsRoot() { return ::geteuid() == 0; }

struct EndCase {
  const char* name;
  std::string killBefore;
  bool guardTakesOver;  // pollwatch is sent SIGKILL before the watched process ends
  int status;           // of pollwatch, or of the guard where it took over
  bool terminated;
  std::vector<Line> lines;
  // A system whose /dev/log is a stream socket gets the same lines.
  LogReceiver::Kind log = LogReceiver::Kind::kDatagram;
};

using casetable::operator<<;

class UndoneJobTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(UndoneJobTest, LeavesOneLineAndTheMainRoadNone) {
  if (!IsRoot()) {
    GTEST_SKIP() << "needs root, for a mount namespace whose /dev/log is the test's";
  }
  const EndCase& c = GetParam();
  LoggedRun run(c.killBefore, c.log);
  run.StartWatching();
  if (::testing::Test::HasFatalFailure()) {
    return;
  }
  std::unique_ptr<ChildProcess> guard;
  if (c.guardTakesOver) {
    guard = run.KillPollwatch();
  }
  run.session_.EndWatched();
  const std::optional<int> ended = guard ? guard->WaitFor(kRoad) : run.session_.WaitForExit(kRoad);
  ASSERT_TRUE(ended.has_value()) << "no end within a few firings";
  const int status = guard ? (WIFEXITED(*ended) ? WEXITSTATUS(*ended) : 128 + WTERMSIG(*ended)) : *ended;
  EXPECT_EQ(status, c.status);
  if (c.terminated) {
    EXPECT_TRUE(WaitUntil([&] { return run.session_.TargetTerms().size() == 1; }, seconds(2)));
  } else {
    EXPECT_TRUE(run.session_.TargetTerms().empty());
    EXPECT_TRUE(run.session_.TargetRunning());
  }
  if (!guard) {
    EXPECT_TRUE(run.session_.GuardEnded(seconds(1))) << "the guard stayed";
  }
  run.ExpectLines(c.lines);
}

const char* const kRefusedWords = "status 77: the watched process was gone, and kill refused";

INSTANTIATE_TEST_SUITE_P(
    Ends, UndoneJobTest,
    ::testing::Values(
        EndCase{"main_road", kRealKill, false, 0, true, {}},
        EndCase{"kill_127_once_then_made", kKill127Once, false, 0, true, {}},
        EndCase{"kill_sigsegv_once_then_made", kKillSegvOnce, false, 0, true, {}},
        EndCase{
            "kill_refused", kKillRefuses, false, ExitStatus::kNoPermission, false, {{false, kRefusedWords}}},
        EndCase{"guard_main_road", kRealKill, true, 0, true, {{true, kTakeOver}}},
        EndCase{"guard_kill_127_once_then_made", kKill127Once, true, 0, true, {{true, kTakeOver}}},
        EndCase{"guard_kill_sigsegv_once_then_made", kKillSegvOnce, true, 0, true, {{true, kTakeOver}}},
        EndCase{"kill_loader_mprotect_enomem_once", KillFault("mprotect", "ENOMEM"), false, 0, true, {}},
        EndCase{"guard_kill_loader_mprotect_enomem_once",
                KillFault("mprotect", "ENOMEM"),
                true,
                0,
                true,
                {{true, kTakeOver}}},
        EndCase{"guard_kill_loader_pread64_eio_once",
                KillFault("pread64", "EIO"),
                true,
                0,
                true,
                {{true, kTakeOver}}},
        EndCase{
            "guard_kill_loader_read_eio_once", KillFault("read", "EIO"), true, 0, true, {{true, kTakeOver}}},
        EndCase{"guard_kill_refused",
                kKillRefuses,
                true,
                ExitStatus::kNoPermission,
                false,
                {{true, kTakeOver}, {true, kRefusedWords}}},
        EndCase{"kill_refused_stream_log",
                kKillRefuses,
                false,
                ExitStatus::kNoPermission,
                false,
                {{false, kRefusedWords}},
                LogReceiver::Kind::kStream},
        EndCase{"guard_kill_refused_stream_log",
                kKillRefuses,
                true,
                ExitStatus::kNoPermission,
                false,
                {{true, kTakeOver}, {true, kRefusedWords}},
                LogReceiver::Kind::kStream}),
    CaseName());

// The line's shape as the README gives it, for this pair: a pattern that
// the whole line after the log's timestamp matches.
std::regex ShapeAsDocumented(const std::string& watched, const std::string& target) {
  std::string shape = RecipeFrom(SOURCE_DIR, "log_line");
  while (!shape.empty() && shape.back() == '\n') {
    shape.pop_back();
  }
  const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  const auto literal = [&](const std::string& text) { return std::regex_replace(text, special, R"(\$&)"); };
  std::string pattern = literal(shape);
  for (const auto& [word, replacement] :
       std::vector<std::pair<std::string, std::string>>{{"PID", "[0-9]+"},
                                                        {"N", "[0-9]+"},
                                                        {"CAUSE", ".+"},
                                                        {"WATCHED", literal(watched)},
                                                        {"TARGET", literal(target)}}) {
    pattern = std::regex_replace(pattern, std::regex("\\b" + word + "\\b"), replacement);
  }
  return std::regex(" " + pattern + "$");
}

// Whatever the hand-off held, its line keeps its point and is sent: the
// status and the cause first, each PID text shown by its first 64 bytes
// and its length, under 1 KB in all (BusyBox's syslogd keeps some 1,000
// characters), and an owner's UTF-8 as UTF-8.
TEST(UndoneJobLineTest, KeepsItsPointWhateverTheHandOffHeld) {
  if (!IsRoot()) {
    GTEST_SKIP() << "needs root, for a mount namespace whose /dev/log is the test's";
  }
  std::string controls;
  for (std::size_t i = 0; i < 60000; ++i) {
    controls += static_cast<char>(1 + i % 31);
  }
  std::string controlsShown;
  for (std::size_t i = 0; i < 64; ++i) {
    const unsigned byte = 1 + i % 31;
    controlsShown +=
        std::string("\\0") + static_cast<char>('0' + byte / 8) + static_cast<char>('0' + byte % 8);
  }
  const struct {
    const char* name;
    std::string watched;
    std::string latin1;  // offered as STRING too, where not empty
    std::string shown;
  } cases[] = {
      {"200,000 bytes", std::string(200000, '7'), "", std::string(64, '7') + "...(200000 bytes)"},
      {"60,000 control bytes", controls, "", controlsShown + "...(60000 bytes)"},
      {"UTF-8 offered beside Latin-1", "\xc3\xa9", "\xe9", "\\303\\251"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoggedRun run(kKillRefuses);
    run.session_.StartWatched();
    run.session_.StartTarget();
    const std::string target = run.session_.TargetPid();
    XOwnerPlan plan{.served = {{"UTF8_STRING", c.watched + "," + target}}, .incr = c.watched.size() > 1000};
    if (!c.latin1.empty()) {
      plan.served.emplace_back("STRING", c.latin1 + "," + target);
    }
    run.session_.OwnClipboardAs(plan);
    run.session_.StartPollwatch();
    const pid_t pollwatch = run.session_.PollwatchPid();
    // Never listed, the watched text is gone at the first firing.
    EXPECT_EQ(run.session_.WaitForExit(kRoad), ExitStatus::kNoPermission);
    const std::vector<std::string> lines = run.log_.Lines();
    ASSERT_EQ(lines.size(), 1U) << LoggedRun::Joined(lines);
    EXPECT_LT(lines[0].size(), 1024U);
    EXPECT_NE(lines[0].find("pollwatch[" + std::to_string(pollwatch) + "]: " + kRefusedWords),
              std::string::npos)
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; pair " + c.shown + "," + target)) << lines[0];
    EXPECT_TRUE(std::regex_search(lines[0], ShapeAsDocumented(c.shown, target))) << lines[0];
  }
}

class UndoneJobAfterAMinute : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IsRoot()) {
      GTEST_SKIP() << "needs root, for a mount namespace whose /dev/log is the test's";
    }
  }
  // pollwatch watching, kill run behind that shell code; then the watched
  // process ends.
  void WatchedGone(const std::string& killBefore) {
    run_ = std::make_unique<LoggedRun>(killBefore);
    run_->StartWatching();
    if (!HasFatalFailure()) {
      run_->session_.EndWatched();
    }
  }

  std::unique_ptr<LoggedRun> run_;
};

// A listing that fails at every firing, for a pair that cannot be held (a
// watched text with a leading zero): after the minute, 69 and its line.
TEST_F(UndoneJobAfterAMinute, AListingThatNeverAnswersIsLogged) {
  LoggedRun run(kRealKill);
  run.fake_.Ps("", {FakeCommands::Outcome::kExit1});
  run.session_.StartWatched();
  run.session_.StartTarget();
  const std::string watched = "0" + run.session_.WatchedPid();
  run.session_.OwnClipboard(watched + "," + run.session_.TargetPid());
  run.session_.StartPollwatch();
  const pid_t pollwatch = run.session_.PollwatchPid();
  EXPECT_EQ(run.session_.WaitForExit(ListingOutage::kLimit + seconds(15)), ExitStatus::kUnavailable);
  const std::vector<std::string> lines = run.log_.Lines();
  ASSERT_EQ(lines.size(), 1U) << LoggedRun::Joined(lines);
  EXPECT_TRUE(lines[0].starts_with("<11>")) << lines[0];
  EXPECT_NE(lines[0].find("pollwatch[" + std::to_string(pollwatch) +
                          "]: status 69: no firing could decide for 60 s"),
            std::string::npos)
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with("; pair " + watched + "," + run.session_.TargetPid())) << lines[0];
}

// kill failing at every firing (exit 127: its loader could not run it):
// the minute ends pollwatch with 71 and its line.
TEST_F(UndoneJobAfterAMinute, AKillThatNeverRunsIsLogged) {
  ASSERT_NO_FATAL_FAILURE(WatchedGone(kKill127));
  EXPECT_EQ(run_->session_.WaitForExit(ListingOutage::kLimit + seconds(15)), ExitStatus::kOsError);
  EXPECT_TRUE(run_->session_.TargetRunning());
  run_->ExpectLines({{false, "status 71: the watched process was gone, but for 60 s no kill could be run"}});
}

// The minute is one for pollwatch and its guard: pollwatch sent SIGKILL 20 s
// into a minute of failed kills leaves its guard the 40 s that are left,
// not a minute of its own.
TEST_F(UndoneJobAfterAMinute, TheGuardGoesOnWithPollwatchsMinute) {
  ASSERT_NO_FATAL_FAILURE(WatchedGone(kKill127));
  LoggedRun& run = *run_;
  std::this_thread::sleep_for(seconds(20));
  ASSERT_EQ(run.session_.WaitForExit(milliseconds(0)), std::nullopt) << "ended before the minute";
  const std::unique_ptr<ChildProcess> guard = run.KillPollwatch();
  EXPECT_EQ(guard->WaitFor(seconds(25)), std::nullopt) << "the guard ended well before the minute";
  // 40 s after pollwatch's end, and 20 s before a minute of the guard's own.
  const std::optional<int> ended = guard->WaitFor(seconds(25));
  ASSERT_TRUE(ended.has_value()) << "the guard began a minute of its own";
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == ExitStatus::kOsError);
  EXPECT_TRUE(run.session_.TargetRunning());
  run.ExpectLines({{true, kTakeOver}, {true, "status 71: the watched process was gone"}});
}

// An outage that pollwatch recovered from is over for its guard too: a
// guard that takes over after the listing answered again, and then sees it
// fail for good, counts its minute from then, not from the old outage's
// start, which would end it half a minute early and leave the target
// running. The watched text is not held (a leading zero), and is listed
// by a ps that fails while the test's mark stands.
TEST_F(UndoneJobAfterAMinute, TheGuardCountsNoOutagePollwatchRecoveredFrom) {
  LoggedRun run(kRealKill);
  const TempDir marks;
  const std::filesystem::path failing = marks.Path() / "failing";
  run.session_.StartWatched();
  run.session_.StartTarget();
  const std::string watched = "0" + run.session_.WatchedPid();
  run.fake_.PsInFrontOfTheRealOne("[ -e '" + failing.string() + "' ] && exit 1\nprintf '  PID  PPID\\n" +
                                  watched + " 1\\n'\nexit 0\n");
  (void)marks.Write("failing", "");
  run.session_.OwnClipboard(watched + "," + run.session_.TargetPid());
  run.session_.StartPollwatch();
  run.pollwatch_ = run.session_.PollwatchPid();
  run.guard_ = run.session_.GuardPid();
  ASSERT_NE(run.guard_, 0);
  // Half a minute of failed listings, then one that answers.
  std::this_thread::sleep_for(seconds(30));
  std::filesystem::remove(failing);
  std::this_thread::sleep_for(seconds(3));
  ASSERT_EQ(run.session_.WaitForExit(milliseconds(0)), std::nullopt) << "pollwatch ended";
  // Failing again from the guard's first firing on, which comes at once:
  // pollwatch is ended a moment after, before a firing of its own could
  // see the listing fail and say so.
  (void)marks.Write("failing", "");
  const std::unique_ptr<ChildProcess> guard = run.KillPollwatch();
  EXPECT_EQ(guard->WaitFor(seconds(45)), std::nullopt)
      << "the guard went on with the outage pollwatch recovered from";
  const std::optional<int> ended = guard->WaitFor(seconds(30));
  ASSERT_TRUE(ended.has_value()) << "no end a minute after the guard's listing began to fail";
  EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == ExitStatus::kUnavailable);
  EXPECT_TRUE(run.session_.TargetRunning());
  run.ExpectLines({{true, kTakeOver}, {true, "status 69: no firing could decide for 60 s"}}, watched);
}

}  // namespace

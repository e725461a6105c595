// Nothing hangs: once pollwatch's status is known its process ends within
// a bound, with that status, whatever the toolkit's teardown waits for, and
// a start-up that cannot reach the hand-off's read ends with a status of
// its own, whatever its starter blocked. The X server is stopped (SIGSTOP)
// to make the toolkit wait: its teardown then waits for its reader thread,
// which only the server could wake, and its start-up for the server's
// answer to the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/App.h"
#include "framework/system/ExitStatus.h"
#include "tests/support/CaseTable.h"
#include "tests/support/FakeCommands.h"
#include "tests/support/Helper.h"
#include "tests/support/Session.h"
#include "tests/support/XServer.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The bounds as the README gives them, not as the code's constants say.
constexpr seconds kDocumentedStartUpBound{10};
constexpr seconds kDocumentedEndBound{2};

struct BoundCase {
  const char* name;
  // The shell code kill runs once it has stopped the X server: the real
  // kill's, or a refusal.
  const char* then;
  int status;
  bool alarmBlocked;  // by pollwatch's starter
};

using casetable::operator<<;

class BoundsTest : public ::testing::Test {
 protected:
  void TearDown() override { (void)::kill(display_.Pid(), SIGCONT); }

  XServer display_;
  Session session_{POLLWATCH_PATH};
};

class EndBoundTest : public BoundsTest, public ::testing::WithParamInterface<BoundCase> {};

// kill stops the X server before it signals the target or refuses: by the
// time the run's status is known, the toolkit can no longer end by itself.
TEST_P(EndBoundTest, TheEndComesWithinItsBoundWithItsStatus) {
  const BoundCase& c = GetParam();
  FakeCommands fake;
  fake.InFrontOfTheRealOne("kill", "/bin/kill -STOP " + std::to_string(display_.Pid()) + "\n" + c.then);
  if (c.alarmBlocked) {
    session_.RunPollwatchBehind(WithAlarmBlockedPrefix());
  }
  ASSERT_TRUE(session_.StartWatching());
  const pid_t guard = session_.GuardPid();
  ASSERT_NE(guard, 0);
  session_.EndWatched();
  // A firing, kill's run, then the bound: the teardown never ends by itself.
  EXPECT_EQ(session_.WaitForExit(seconds(2) + kDocumentedEndBound + seconds(2)), c.status) << session_.Err();
  EXPECT_EQ(session_.TargetTerms().size(), c.status == 0 ? 1U : 0U);
  EXPECT_TRUE(session_.GuardEnded(milliseconds(500))) << "the guard outlived pollwatch's end";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndBoundTest,
    ::testing::Values(BoundCase{"main_road", "", 0, false},
                      BoundCase{"refused",
                                "printf 'kill: (%s) - Operation not permitted\\n' \"$1\" >&2; exit 1\n",
                                ExitStatus::kNoPermission, false},
                      BoundCase{"main_road_alarm_blocked", "", 0, true},
                      BoundCase{"refused_alarm_blocked",
                                "printf 'kill: (%s) - Operation not permitted\\n' \"$1\" >&2; exit 1\n",
                                ExitStatus::kNoPermission, true}),
    CaseName());

class StartUpBoundTest : public BoundsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StartUpBoundTest, AStartUpThatCannotReachTheHandOffEndsWithItsStatus) {
  if (GetParam()) {
    session_.RunPollwatchBehind(WithAlarmBlockedPrefix());
  }
  session_.StartWatched();
  session_.StartTarget();
  session_.OwnClipboard(session_.WatchedPid() + "," + session_.TargetPid());
  ASSERT_EQ(::kill(display_.Pid(), SIGSTOP), 0);
  session_.StartPollwatch();
  EXPECT_EQ(session_.WaitForExit(kDocumentedStartUpBound + seconds(3)), ExitStatus::kSoftware);
  ASSERT_EQ(::kill(display_.Pid(), SIGCONT), 0);
  session_.EndWatched();
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_TRUE(session_.TargetTerms().empty()) << "terminated by a pollwatch that never read the hand-off";
}

INSTANTIATE_TEST_SUITE_P(Starters, StartUpBoundTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "alarm_blocked" : "plain";
                         });

}  // namespace

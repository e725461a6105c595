// Nothing hangs: once pollwatch's status is known its process ends within
// a bound, whatever the toolkit's teardown waits for, and a start-up that
// cannot reach the hand-off's read ends with a status of its own. The X
// server is stopped (SIGSTOP) to make the toolkit wait: its teardown then
// waits for its reader thread, which only the server could wake, and its
// start-up for the server's answer to the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "App.h"
#include "FakeCommands.h"
#include "Session.h"
#include "XServer.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class BoundsTest : public ::testing::Test {
 protected:
  void TearDown() override { (void)::kill(display_.Pid(), SIGCONT); }

  XServer display_;
  Session session_{POLLWATCH_PATH};
};

// kill stops the X server before it signals the target: by the time the
// termination is done, the toolkit can no longer end by itself.
TEST_F(BoundsTest, TheEndComesWithinItsBoundWhateverTheTeardownWaitsFor) {
  FakeCommands fake;
  fake.InFrontOfTheRealOne("kill", "/bin/kill -STOP " + std::to_string(display_.Pid()) + "\n");
  ASSERT_TRUE(session_.StartWatching());
  const pid_t guard = session_.GuardPid();
  ASSERT_NE(guard, 0);
  session_.ExpectTheMainRoad();
  EXPECT_TRUE(session_.GuardEnded(milliseconds(500))) << "the guard outlived a job done";
}

TEST_F(BoundsTest, AStartUpThatCannotReachTheHandOffEndsWithItsStatus) {
  session_.StartWatched();
  session_.StartTarget();
  session_.OwnClipboard(session_.WatchedPid() + "," + session_.TargetPid());
  ASSERT_EQ(::kill(display_.Pid(), SIGSTOP), 0);
  session_.StartPollwatch();
  EXPECT_EQ(session_.WaitForExit(App::kStartUpBound + seconds(5)), App::kStartUpStuckStatus);
  ASSERT_EQ(::kill(display_.Pid(), SIGCONT), 0);
  session_.EndWatched();
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_TRUE(session_.TargetTerms().empty()) << "terminated by a pollwatch that never read the hand-off";
}

}  // namespace

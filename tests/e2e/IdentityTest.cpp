// The two processes held by identity: a number that passes to another
// process is never taken for the one the hand-off named, an end is acted
// on at once, and a listing that never answers cannot keep a watchdog that
// guards nothing running for ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "framework/system/ExitStatus.h"
#include "tests/support/CaseTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeCommands.h"
#include "tests/support/Helper.h"
#include "tests/support/PidNamespace.h"
#include "tests/support/ProcFs.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The program's own.

// A process that records each SIGTERM it gets, as the target does: one
// that holds a number which used to be another's.
class Stranger {
 public:
  explicit Stranger(pid_t pid) {
    process_ = StartWithPid(pid, TargetArgv(false, dir_.Path() / "terms", dir_.Path() / "ready"));
    if (!WaitUntil([&] { return std::filesystem::exists(dir_.Path() / "ready"); }, seconds(10))) {
      throw std::runtime_error("the stranger did not get ready");
    }
  }
  [[nodiscard]] bool Signalled() const { return !ReadFile(dir_.Path() / "terms").empty(); }
  [[nodiscard]] bool Running() { return process_->Running(); }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
};

// Each pollwatch runs the real ps behind one that notes each call, so that
// a test can end the watched process just after a firing.
class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InPrivatePidNamespace()) {
      GTEST_SKIP() << "needs a PID namespace of its own: run as root where unshare --pid is permitted";
    }
    fake_.PsInFrontOfTheRealOne("");
  }

  // Returns once a listing has just started.
  void AfterAFiring() {
    const std::size_t seen = fake_.Calls().size();
    ASSERT_TRUE(WaitUntil([&] { return fake_.Calls().size() > seen; }, seconds(3)));
  }

  FakeCommands fake_;
  Session session_{POLLWATCH_PATH};
};

// Once the display has gone, the guard holds the processes as pollwatch
// did: the target's number, gone to another process since, is never
// signalled.
TEST_F(IdentityTest, AfterTheDisplaysEndANumberTakenOverIsNeverSignalled) {
  XServer display;
  ASSERT_TRUE(session_.StartWatching());
  ASSERT_NE(session_.GuardPid(), 0);
  display.End();
  ASSERT_TRUE(session_.WaitForExit(seconds(5)).has_value());
  const pid_t target = std::stoi(session_.TargetPid());
  session_.EndTarget();
  const Stranger stranger(target);
  session_.EndWatched();
  EXPECT_TRUE(session_.GuardEnded(seconds(3))) << "the guard stayed after its job";
  EXPECT_FALSE(stranger.Signalled()) << "the target's old number was signalled";
}

enum class Scenario {
  kTargetNumberReused,   // the target ends, a stranger gets its number, then the watched one ends
  kWatchedNumberReused,  // the watched one ends and a stranger gets its number before the next firing
  kWatchedZombie,        // the watched one ends and its parent does not reap it
  kMainRoad,             // the watched one ends just after a firing
};

struct IdentityCase {
  const char* name;
  Scenario scenario;
};

using casetable::operator<<;

class IdentityTableTest : public IdentityTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(IdentityTableTest, TheProcessesTheHandOffNamedAreTheOnesActedOn) {
  ASSERT_TRUE(session_.StartWatching());
  EXPECT_EQ(PidfdsHeld(session_.PollwatchPid()), 2) << "both processes held";
  std::unique_ptr<Stranger> stranger;
  std::int64_t ended = 0;
  switch (GetParam().scenario) {
    case Scenario::kTargetNumberReused: {
      const pid_t target = std::stoi(session_.TargetPid());
      session_.EndTarget();
      stranger = std::make_unique<Stranger>(target);
      AfterAFiring();
      ASSERT_EQ(session_.WaitForExit(milliseconds(0)), std::nullopt);
      session_.EndWatched();
      EXPECT_EQ(session_.WaitForExit(kRoad), 0);
      EXPECT_FALSE(stranger->Signalled()) << "the target's old number was signalled";
      EXPECT_TRUE(stranger->Running());
      return;
    }
    case Scenario::kWatchedNumberReused: {
      const pid_t watched = std::stoi(session_.WatchedPid());
      AfterAFiring();
      session_.EndWatched();
      stranger = std::make_unique<Stranger>(watched);
      break;
    }
    case Scenario::kWatchedZombie:
      AfterAFiring();
      session_.EndWatchedLeavingAZombie();
      break;
    case Scenario::kMainRoad:
      AfterAFiring();
      ended = session_.EndWatched();
      break;
  }
  EXPECT_EQ(session_.WaitForExit(kRoad), 0);
  const auto terms = session_.TargetTerms();
  ASSERT_EQ(terms.size(), 1U);
  if (ended != 0) {
    // Ended just after a firing: waiting for the next one would take most
    // of a period.
    EXPECT_LT(terms[0] - ended, 500'000'000) << "the end was not acted on at once";
  }
  if (stranger) {
    EXPECT_FALSE(stranger->Signalled());
  }
  EXPECT_EQ(session_.Err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    PidNamespace, IdentityTableTest,
    ::testing::Values(IdentityCase{"target_number_reused", Scenario::kTargetNumberReused},
                      IdentityCase{"watched_number_reused", Scenario::kWatchedNumberReused},
                      IdentityCase{"watched_zombie", Scenario::kWatchedZombie},
                      IdentityCase{"main_road_at_once", Scenario::kMainRoad}),
    CaseName());

// In a sandbox that refuses pidfd_open, nothing is held, and the listing
// alone does the job, as it always did.
TEST(WithoutPidfdTest, TheListingAloneDoesTheMainRoad) {
  Session session{POLLWATCH_PATH};
  std::vector<std::string> prefix = WithoutPidfdPrefix();
  session.RunPollwatchBehind(prefix);
  ASSERT_TRUE(session.StartWatching());
  EXPECT_EQ(PidfdsHeld(session.PollwatchPid()), 0);
  session.ExpectWatchingThenTheMainRoad(milliseconds(1500));
}

// "W,T" with a prefix before W, built up in place: GCC 12 misreads
// "x" + text at -O3 as an overlapping copy.
std::string HandOffAfter(const char* prefix, const Session& session) {
  std::string text = prefix;
  text += session.WatchedPid();
  text += ",";
  text += session.TargetPid();
  return text;
}

class FailingListingTest : public ::testing::Test {
 protected:
  FailingListingTest() { fake_.Ps("", {FakeCommands::Outcome::kExit1}); }

  FakeCommands fake_;
  Session session_{POLLWATCH_PATH};
};

// The held processes answer for a listing that never comes.
TEST_F(FailingListingTest, BothHeldTheMainRoadStillWorks) {
  ASSERT_TRUE(session_.StartWatching());
  session_.ExpectWatchingThenTheMainRoad(milliseconds(1500));
}

// A watched text that is no plain PID cannot be held: with no listing
// either, nothing can ever be decided, and the watchdog says so by its end.
TEST_F(FailingListingTest, NothingHeldItEndsAfterAMinuteTerminatingNothing) {
  session_.StartWatched();
  session_.StartTarget();
  session_.OwnClipboard(HandOffAfter("0", session_));
  const auto started = std::chrono::steady_clock::now();
  session_.StartPollwatch();
  ASSERT_NE(session_.GuardPid(), 0);
  EXPECT_EQ(session_.WaitForExit(seconds(55)), std::nullopt);
  EXPECT_EQ(session_.WaitForExit(seconds(20)), ExitStatus::kUnavailable);
  EXPECT_GE(std::chrono::steady_clock::now() - started, seconds(60));
  // An end of its own: nothing of pollwatch goes on.
  EXPECT_TRUE(session_.GuardEnded(seconds(1))) << "the guard stayed";
  EXPECT_TRUE(session_.TargetTerms().empty());
  EXPECT_TRUE(session_.TargetRunning());
  EXPECT_EQ(session_.Out(), "");
  EXPECT_EQ(session_.Err(), "");
}

// A ps that never returns (one stuck on a process's /proc files), and a
// child of its own that holds its output open: every listing hangs until
// the watchdog ends it, child and all.
class HangingListingTest : public ::testing::Test {
 protected:
  HangingListingTest() {
    fake_.PsInFrontOfTheRealOne("echo $$ >>" + pids_.string() + "\nsleep 100000 &\necho $! >>" +
                                pids_.string() + "\nwait\n");
  }

  // Every process a listing started is gone, or at most a zombie that its
  // new parent has yet to reap.
  void ExpectNoListingLeft() const {
    std::istringstream pids(ReadFile(pids_));
    for (std::string pid; std::getline(pids, pid);) {
      const std::string stat = ReadFile("/proc/" + pid + "/stat");
      const std::size_t end = stat.rfind(')');
      EXPECT_TRUE(stat.empty() || stat.compare(end, 3, ") Z") == 0) << "left behind: " << stat;
    }
  }

  // The listing's bound, as the program has it.
  static constexpr seconds kListingBound{5};

  FakeCommands fake_;
  TempDir dir_;
  std::filesystem::path pids_ = dir_.Path() / "pids";
  Session session_{POLLWATCH_PATH};
};

// Both held: the end of the watched process is acted on once the listing
// in flight has been ended, the held target answering for itself.
TEST_F(HangingListingTest, BothHeldTheTargetIsSignalledWithinTheBound) {
  ASSERT_TRUE(session_.StartWatching());
  ASSERT_TRUE(WaitUntil([&] { return !fake_.Calls().empty(); }, kRoad));
  const std::int64_t ended = session_.EndWatched();
  EXPECT_EQ(session_.WaitForExit(kListingBound + seconds(3)), 0) << session_.Err();
  const std::vector<std::int64_t> terms = session_.TargetTerms();
  ASSERT_EQ(terms.size(), 1U);
  EXPECT_LE(terms[0] - ended, std::chrono::nanoseconds(kListingBound + seconds(1)).count());
  ExpectNoListingLeft();
}

// Nothing held (a blank before the watched PID): every listing ends at the
// bound undecided, and after a minute of them the watchdog ends, having
// terminated nothing.
TEST_F(HangingListingTest, NothingHeldTheOutageEndsItTerminatingNothing) {
  session_.StartWatched();
  session_.StartTarget();
  session_.OwnClipboard(HandOffAfter(" ", session_));
  session_.StartPollwatch();
  EXPECT_EQ(session_.WaitForExit(seconds(55)), std::nullopt);
  EXPECT_EQ(session_.WaitForExit(seconds(30)), ExitStatus::kUnavailable);
  EXPECT_GE(fake_.Calls().size(), 5U) << "each listing is ended, and the next firing asks again";
  EXPECT_TRUE(session_.TargetTerms().empty());
  EXPECT_TRUE(session_.TargetRunning());
  ExpectNoListingLeft();
}

}  // namespace

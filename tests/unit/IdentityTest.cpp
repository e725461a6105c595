#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/App.h"
#include "framework/system/PlainProcessId.h"
#include "framework/system/ProcessHandle.h"
#include "framework/toolkit/DescriptorWatch.h"
#include "process/Identity.h"
#include "supervision/ListingOutage.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeCommands.h"
#include "tests/unit/ProgramFixture.h"
#include "ui/PollingWindow.h"

namespace {

using Outcome = FakeCommands::Outcome;

TEST(PlainProcessIdTest, OnlyTheSystemsOwnSpellingNamesAProcess) {
  const struct {
    const char* text;
    pid_t expected;
  } cases[] = {
      {"1", 1},
      {"123", 123},
      {"4194303", 4194303},  // the largest ID Linux can hand out
      {"4194304", 0},
      {"99999999999999999999", 0},
      {"", 0},
      {"0", 0},
      {"0123", 0},
      {"+123", 0},
      {"-1", 0},
      {" 123", 0},
      {"123 ", 0},
      {"123\n", 0},
      {"12a", 0},
      {"1,2", 0},
      {"\xef\xbc\x91", 0},  // a full-width digit one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PlainProcessId(c.text), c.expected);
  }
}

TEST(WithIdentityTest, AnEndedHeldProcessIsGoneAndARunningOneAnswersForAFailedListing) {
  constexpr auto kPresent = Presence::kPresent;
  constexpr auto kAbsent = Presence::kAbsent;
  constexpr auto kUnknown = Presence::kUnknown;
  const struct {
    const char* name;
    Presence listed;
    bool held;
    bool ended;
    Presence expected;
  } cases[] = {
      {"not held: the listing says", kPresent, false, false, kPresent},
      {"not held, listed gone", kAbsent, false, false, kAbsent},
      {"not held, no listing", kUnknown, false, false, kUnknown},
      {"held, running, listed", kPresent, true, false, kPresent},
      {"held, running, not listed", kAbsent, true, false, kAbsent},
      {"held, running, no listing", kUnknown, true, false, kPresent},
      {"held, ended, its number listed", kPresent, true, true, kAbsent},
      {"held, ended, not listed", kAbsent, true, true, kAbsent},
      {"held, ended, no listing", kUnknown, true, true, kAbsent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WithIdentity(c.listed, c.held, c.ended), c.expected);
  }
}

TEST(ListingOutageTest, OnlyAMinuteOfUndecidedFiringsInARowCounts) {
  using Clock = ListingOutage::Clock;
  Clock::time_point now{};
  ListingOutage outage([&now] { return now; });
  const auto at = [&](int second) {
    now = Clock::time_point{} + std::chrono::seconds(second);
    return outage.Undecided();
  };
  EXPECT_FALSE(at(0));
  EXPECT_FALSE(at(59));
  EXPECT_TRUE(at(60));
  outage.Decided();
  EXPECT_FALSE(at(61));
  EXPECT_FALSE(at(120));
  EXPECT_TRUE(at(121));
}

// Whether this build can hold a process at all: a port's fallback holds
// none, and goes by the number, as the listing tests show.
#if defined(POLLWATCH_HAVE_PIDFD_OPEN)
constexpr bool kHoldsProcesses = true;
#else
constexpr bool kHoldsProcesses = false;
#endif

// Real processes: held while they run, ended once they end, a zombie
// included, and still ended after the reap, when the number is free again.
TEST(ProcessHandleTest, HoldsARunningProcessAndSeesItsEndAtOnce) {
  if (!kHoldsProcesses) {
    GTEST_SKIP() << "built without pidfd_open: nothing is held";
  }
  ChildProcess child({"sleep", "1000"});
  ProcessHandle handle = ProcessHandle::Open(child.PidText());
  ASSERT_TRUE(handle.Held());
  EXPECT_FALSE(handle.Ended());
  bool reported = false;
  const DescriptorWatch watch(handle.Descriptor(), [&reported] { reported = true; });
  QTest::qWait(50);
  EXPECT_FALSE(reported);

  ::kill(child.Pid(), SIGKILL);  // a zombie: this process has not reaped it
  EXPECT_TRUE(QTest::qWaitFor([&] { return reported; }, 5000));
  EXPECT_TRUE(handle.Ended());
  ASSERT_TRUE(child.WaitFor(std::chrono::seconds(5)).has_value());
  EXPECT_TRUE(handle.Ended());

  // Moved, it still holds the same process.
  const ProcessHandle moved = std::move(handle);
  EXPECT_TRUE(moved.Held());
  EXPECT_TRUE(moved.Ended());
}

// The PID between two texts, built up in place: GCC 12 misreads "x" + text
// at -O3 as an overlapping copy.
std::string Around(const char* before, const std::string& pid, const char* after) {
  std::string text = before;
  text += pid;
  text += after;
  return text;
}

TEST(ProcessHandleTest, HoldsNothingForATextThatIsNoPlainPidOrNoProcess) {
  const ChildProcess child({"sleep", "1000"});
  const std::string pid = child.PidText();
  for (const std::string& text : {Around(" ", pid, ""), Around("0", pid, ""), Around("+", pid, ""),
                                  Around("", pid, "\n"), std::string(), std::string("4194304")}) {
    SCOPED_TRACE(text);
    ProcessHandle handle = ProcessHandle::Open(text);
    EXPECT_FALSE(handle.Held());
    EXPECT_FALSE(handle.Ended());
    EXPECT_EQ(handle.Descriptor(), -1);
  }
}

// A listing that shows the two numbers throughout, from a fake ps; the
// processes behind them are real, held since Open, and end under the test.
class HeldCycleTest : public ProgramFixture {
 protected:
  void SetUp() override {
    if (!kHoldsProcesses) {
      GTEST_SKIP() << "built without pidfd_open: nothing is held";
    }
  }

  void Open(const std::vector<Outcome>& outcomes) {
    fake_.Ps("    PID CMD\n    " + watched_.PidText() + " watched\n    " + target_.PidText() + " target\n",
             outcomes);
    fake_.Kill();
    QGuiApplication::clipboard()->setText(
        QString::fromStdString(watched_.PidText() + "," + target_.PidText()));
    app_ = std::make_shared<class App>();
    Application::Register(app_);
    app_->Event_Open();
  }

  void Fire() {
    const auto window = PollingWindow();
    window->PollingTimer_Action(*window->PollingTimer());
  }

  // Ends the process and leaves it unreaped: still in any real listing.
  // The event loop does not run meanwhile, so the cycle that the end of the
  // watched process raises waits, and the test's own firing comes first.
  static void EndLeavingAZombie(ChildProcess& process) {
    const ProcessHandle held = ProcessHandle::Open(process.PidText());
    ::kill(process.Pid(), SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return held.Ended(); }, std::chrono::seconds(5)));
  }

  FakeCommands fake_;
  ChildProcess watched_{{"sleep", "1000"}};
  ChildProcess target_{{"sleep", "1000"}};
  std::shared_ptr<class App> app_;
  const std::string kPs = "ps [ax]";
};

TEST_F(HeldCycleTest, AWatchedProcessThatHasEndedIsGoneThoughItsNumberIsListed) {
  Open({Outcome::kExit0});
  Fire();
  EXPECT_EQ(fake_.Calls(), std::vector<std::string>{kPs});
  EndLeavingAZombie(watched_);
  // No listing for it, ended whatever one would show, nor for the held
  // target, which runs: it is the very process the hand-off named.
  Fire();
  EXPECT_EQ(fake_.Calls(), (std::vector<std::string>{kPs, "kill [" + target_.PidText() + "]"}));
  EXPECT_EQ(app_->QuitCode(), 0);
}

TEST_F(HeldCycleTest, ATargetThatHasEndedIsNeverSignalledThoughItsNumberIsListed) {
  Open({Outcome::kExit0});
  EndLeavingAZombie(target_);
  EndLeavingAZombie(watched_);
  Fire();
  EXPECT_TRUE(fake_.Calls().empty());
  EXPECT_EQ(app_->QuitCode(), 0);
}

// A held watched process that is running keeps the listing's answer: the
// number is asked about once a second as ever.
TEST_F(HeldCycleTest, WhileTheHeldWatchedProcessRunsEachFiringRunsOneListing) {
  Open({Outcome::kExit0});
  for (int firing = 1; firing <= 3; ++firing) {
    Fire();
    EXPECT_EQ(fake_.Calls(), std::vector<std::string>(static_cast<std::size_t>(firing), kPs));
  }
  EXPECT_EQ(app_->QuitCode(), std::nullopt);
}

TEST_F(HeldCycleTest, HeldProcessesAnswerWhenTheListingFails) {
  Open({Outcome::kExit1});
  Fire();
  EXPECT_EQ(fake_.Calls(), std::vector<std::string>{kPs});
  EXPECT_EQ(app_->QuitCode(), std::nullopt);
  EndLeavingAZombie(watched_);
  Fire();
  EXPECT_EQ(fake_.Calls(), (std::vector<std::string>{kPs, "kill [" + target_.PidText() + "]"}));
  EXPECT_EQ(app_->QuitCode(), 0);
}

// The end of the watched process runs a cycle through the event loop at
// once, without waiting for the timer, which here would take a minute.
TEST_F(HeldCycleTest, TheWatchedProcessesEndRunsACycleAtOnce) {
  Open({Outcome::kExit0});
  PollingWindow()->PollingTimer()->SetPeriod(60'000);
  QTest::qWait(50);
  EXPECT_TRUE(fake_.Calls().empty());
  ::kill(watched_.Pid(), SIGKILL);
  EXPECT_TRUE(QTest::qWaitFor([&] { return app_->QuitCode().has_value(); }, 10'000));
  EXPECT_EQ(fake_.Calls(), (std::vector<std::string>{"kill [" + target_.PidText() + "]"}));
}

// The end raises one cycle, not one at every turn of the loop: the pidfd
// stays readable from the end on, and a watch that kept firing would run
// the cycle, and with a target that is not held its listing, for ever.
TEST_F(HeldCycleTest, TheWatchedProcessesEndRaisesOneCycleHoweverLongTheLoopTurns) {
  // The target's listing fails every time, so that no cycle quits.
  fake_.Ps("    PID CMD\n", {Outcome::kExit1});
  fake_.Kill();
  QGuiApplication::clipboard()->setText(QString::fromStdString(watched_.PidText() + ",x"));
  app_ = std::make_shared<class App>();
  Application::Register(app_);
  app_->Event_Open();
  PollingWindow()->PollingTimer()->SetPeriod(60'000);
  ::kill(watched_.Pid(), SIGKILL);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake_.Calls().empty(); }, 10'000));
  QTest::qWait(300);
  EXPECT_EQ(fake_.Calls(), std::vector<std::string>{kPs});
  EXPECT_EQ(app_->QuitCode(), std::nullopt);
}

// An end that comes once the window has gone (the run is ending) finds
// nothing to supervise, and builds no window to do it in.
TEST_F(HeldCycleTest, AnEndAfterTheWindowHasGoneBuildsNoWindow) {
  Open({Outcome::kExit0});
  Window::CloseAll();
  ::kill(watched_.Pid(), SIGKILL);
  ASSERT_TRUE(
      WaitUntil([&] { return ProcessHandle::Open(watched_.PidText()).Ended(); }, std::chrono::seconds(5)));
  QTest::qWait(200);
  EXPECT_EQ(Window::Find<class PollingWindow>(), nullptr);
  EXPECT_TRUE(fake_.Calls().empty());
  EXPECT_EQ(app_->QuitCode(), std::nullopt);
}

// The check right before kill: a held target that ended after its listing
// said it was there (its number may be another's by now) is left alone.
TEST_F(HeldCycleTest, ATargetThatEndsAfterItsListingIsNotSignalled) {
  Open({Outcome::kExit0});
  EndLeavingAZombie(target_);
  EXPECT_EQ(PollingWindow()->KillPID(target_.PidText()), TerminationOutcome::kEnded);
  EXPECT_TRUE(fake_.Calls().empty());
  // Not held, a number goes to kill as the listing gave it.
  EXPECT_EQ(PollingWindow()->KillPID("4242"), TerminationOutcome::kRequested);
  EXPECT_EQ(fake_.Calls(), std::vector<std::string>{"kill [4242]"});
}

// How long a listing that fails firing after firing may leave the cycle
// undecided, on a clock the test moves: every firing that either lookup
// left undecided counts, and only a firing that decided starts the count
// again. Nothing is held ("W" and "T" name no process), so the listing
// alone decides.
class OutageCycleTest : public ProgramFixture {};

TEST_F(OutageCycleTest, EveryUndecidedFiringCountsAndADecidedOneStartsAfresh) {
  constexpr const char* kWatched = "    PID CMD\n    100 watched\n";
  constexpr const char* kTarget = "    PID CMD\n    200 target\n";
  constexpr const char* kNeither = "    PID CMD\n";
  // One firing: what the listing shows, how its first and second calls
  // end, and the time since the first firing.
  struct Firing {
    const char* listing;
    std::vector<Outcome> outcomes;
    int second;
  };
  const Firing watchedFails{kWatched, {Outcome::kExit1}, 0};
  const struct {
    const char* name;
    std::vector<Firing> firings;
    std::optional<int> quit;  // after the last firing
  } cases[] = {
      {"watched lookups fail for 59 s",
       {{kWatched, {Outcome::kExit1}, 0}, {kWatched, {Outcome::kExit1}, 59}},
       std::nullopt},
      {"watched lookups fail for 60 s",
       {{kWatched, {Outcome::kExit1}, 0}, {kWatched, {Outcome::kExit1}, 60}},
       69},
      {"watched gone, target lookups fail for 60 s",
       {{kNeither, {Outcome::kExit0, Outcome::kExit1}, 0},
        {kNeither, {Outcome::kExit0, Outcome::kExit1}, 60}},
       69},
      {"the two alternate for 60 s",
       {{kNeither, {Outcome::kExit0, Outcome::kExit1}, 0},
        {kWatched, {Outcome::kExit1}, 30},
        {kNeither, {Outcome::kExit0, Outcome::kExit1}, 60}},
       69},
      {"a decided firing in between",
       {watchedFails,
        {kWatched, {Outcome::kExit0}, 30},
        {kWatched, {Outcome::kExit1}, 31},
        {kWatched, {Outcome::kExit1}, 90}},
       std::nullopt},
      {"and a minute after it",
       {watchedFails,
        {kWatched, {Outcome::kExit0}, 30},
        {kWatched, {Outcome::kExit1}, 31},
        {kWatched, {Outcome::kExit1}, 91}},
       69},
      {"the target's listing decides at last",
       {{kNeither, {Outcome::kExit0, Outcome::kExit1}, 0}, {kTarget, {Outcome::kExit0}, 59}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListingOutage::Clock::time_point now{};
    const auto app = RegisterAppOnClock(now);
    const auto window = PollingWindow();
    std::optional<int> quit;
    for (const Firing& firing : c.firings) {
      ASSERT_EQ(quit, std::nullopt) << "quit before the last firing";
      FakeCommands fake;
      fake.Ps(firing.listing, firing.outcomes);
      fake.Kill();
      now = ListingOutage::Clock::time_point{} + std::chrono::seconds(firing.second);
      window->PollingTimer_Action(*window->PollingTimer());
      quit = app->QuitCode();
    }
    EXPECT_EQ(quit, c.quit);
    Window::CloseAll();
    Application::Register(nullptr);
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/App.h"
#include "supervision/ListingOutage.h"
#include "tests/support/FakeCommands.h"
#include "tests/unit/ProgramFixture.h"
#include "ui/PollingWindow.h"

namespace {

using Outcome = FakeCommands::Outcome;

// The three listings differ only in PIDs 100 and 200. PIDs 1 and 2 are in all of them, so the
// target text "1 2" is made of numbers that do exist.
constexpr const char* kBothListed =
    "    PID TTY      STAT   TIME COMMAND\n"
    "      1 ?        Ss     0:01 /sbin/init\n"
    "      2 ?        S      0:00 [kthreadd]\n"
    "    100 pts/0    S      0:00 watched\n"
    "    200 pts/0    S      0:00 target\n";
constexpr const char* kTargetListed =
    "    PID TTY      STAT   TIME COMMAND\n"
    "      1 ?        Ss     0:01 /sbin/init\n"
    "      2 ?        S      0:00 [kthreadd]\n"
    "    200 pts/0    S      0:00 target\n";
constexpr const char* kNeitherListed =
    "    PID TTY      STAT   TIME COMMAND\n"
    "      1 ?        Ss     0:01 /sbin/init\n"
    "      2 ?        S      0:00 [kthreadd]\n";

const std::string kPs = "ps [ax]";

struct CycleCase {
  const char* name;
  std::string watched;
  std::string target;
  std::string listing;
  // Outcomes of the ps calls, in order. The rows that give a single kExit0 and expect two ps calls
  // count on both succeeding.
  std::vector<Outcome> outcomes;
  std::vector<std::string> calls;
  // No value means that the application was not told to quit and the watch goes on.
  std::optional<int> quit;
};

class SupervisionCycleTest : public ProgramFixture {};

// One firing of the real window's timer handler per row, with ps and kill
// replaced by fakes that record every call.
TEST_F(SupervisionCycleTest, OneFiringDoesWhatTheListingCallsFor) {
  const std::vector<Outcome> ok{Outcome::kExit0};
  // The PID texts count exactly as they stand. " 100" does not match the listed 100, so the
  // watched process is taken as gone and 200 is killed; "200\n" matches nothing, so no kill
  // follows.
  const CycleCase cases[] = {
      {"watched present", "100", "200", kBothListed, ok, {kPs}, std::nullopt},
      {"watched gone, target present", "100", "200", kTargetListed, ok, {kPs, kPs, "kill [200]"}, 0},
      {"both gone", "100", "200", kNeitherListed, ok, {kPs, kPs}, 0},
      {"empty watched text", "", "200", kTargetListed, ok, {kPs, kPs, "kill [200]"}, 0},
      {"both texts empty", "", "", kBothListed, ok, {kPs, kPs}, 0},
      {"watched text with a blank", " 100", "200", kBothListed, ok, {kPs, kPs, "kill [200]"}, 0},
      {"target text with a line end", "100", "200\n", kTargetListed, ok, {kPs, kPs}, 0},
      {"same PID twice, present", "100", "100", kBothListed, ok, {kPs}, std::nullopt},
      {"same PID twice, gone", "100", "100", kTargetListed, ok, {kPs, kPs}, 0},
      {"target 0 never reaches kill", "100", "0", kNeitherListed, ok, {kPs, kPs}, 0},
      {"target -1 never reaches kill", "100", "-1", kNeitherListed, ok, {kPs, kPs}, 0},
      {"target 4294967295 never reaches kill", "100", "4294967295", kNeitherListed, ok, {kPs, kPs}, 0},
      {"target '1 2' never reaches kill", "100", "1 2", kNeitherListed, ok, {kPs, kPs}, 0},
      {"watched listing fails", "100", "200", kTargetListed, {Outcome::kExit1}, {kPs}, std::nullopt},
      {"watched listing killed",
       "100",
       "200",
       kTargetListed,
       {Outcome::kKilledBySignal},
       {kPs},
       std::nullopt},
      {"target listing fails",
       "100",
       "200",
       kTargetListed,
       {Outcome::kExit0, Outcome::kExit1},
       {kPs, kPs},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCommands fake;
    fake.Ps(c.listing, c.outcomes);
    fake.Kill();
    auto app = std::make_shared<class App>();
    app->fMyProcessPID = c.watched;
    app->fTargetPID = c.target;
    Application::Register(app);
    const auto window = PollingWindow();
    // The handler is called directly, so no event loop has to run and no interval has to pass.
    window->PollingTimer_Action(*window->PollingTimer());
    EXPECT_EQ(fake.Calls(), c.calls);
    EXPECT_EQ(app->QuitCode(), c.quit);
    // The fixture's TearDown runs once after the whole table, so each row closes its own window.
    Window::CloseAll();
  }
}

// A listing that fails once decides nothing; the next firing asks again and
// acts on what it then finds.
TEST_F(SupervisionCycleTest, AFailedListingIsRetriedAtTheNextFiring) {
  FakeCommands fake;
  fake.Ps(kTargetListed, {Outcome::kExit1, Outcome::kExit0});
  fake.Kill();
  auto app = std::make_shared<class App>();
  app->fMyProcessPID = "100";
  app->fTargetPID = "200";
  Application::Register(app);
  const auto window = PollingWindow();
  window->PollingTimer_Action(*window->PollingTimer());
  EXPECT_EQ(app->QuitCode(), std::nullopt);
  window->PollingTimer_Action(*window->PollingTimer());
  // The first firing makes one ps call, which fails. The second makes two, finding 100 gone and
  // 200 present, and then the kill.
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{kPs, kPs, kPs, "kill [200]"}));
  EXPECT_EQ(app->QuitCode(), 0);
}

// Once the watched process is gone, the run is over with 0 only when the
// target was asked to go or went by itself: a kill that could not be run
// is tried again at the next firing, for as long as a listing would be,
// and one that was refused while the target runs on has a status of its
// own. Each row fires the real window's handler at the seconds given, on a
// clock the test moves; ps prints its listings call by call.
TEST_F(SupervisionCycleTest, ATerminationIsDoneOrItsStatusSaysItWasNot) {
  const std::string kill = "kill [200]";
  const std::vector<Outcome> ok{Outcome::kExit0};
  const struct {
    const char* name;
    std::vector<std::string> listings;  // by ps call
    std::vector<Outcome> lists;         // how each ps call ends
    std::vector<Outcome> kills;         // by kill call
    bool killMissing;
    std::vector<int> seconds;  // one firing at each
    std::vector<std::string> calls;
    std::optional<int> quit;  // after the last firing
  } cases[] = {
      {"refused, the target runs on",
       {kTargetListed},
       ok,
       {Outcome::kRefused},
       false,
       {0},
       {kPs, kPs, kill, kPs},
       77},
      {"refused, the target gone meanwhile",
       {kTargetListed, kTargetListed, kNeitherListed},
       ok,
       {Outcome::kRefused},
       false,
       {0},
       {kPs, kPs, kill, kPs},
       0},
      {"refused, and no listing after it",
       {kTargetListed},
       {Outcome::kExit0, Outcome::kExit0, Outcome::kExit1},
       {Outcome::kRefused},
       false,
       {0},
       {kPs, kPs, kill, kPs},
       std::nullopt},
      {"killed before its say, then made",
       {kTargetListed},
       ok,
       {Outcome::kKilledBySignal, Outcome::kExit0},
       false,
       {0, 1},
       {kPs, kPs, kill, kPs, kPs, kill},
       0},
      {"exit 1 without a refusal (it failed before it asked), then made",
       {kTargetListed},
       ok,
       {Outcome::kExit1, Outcome::kExit0},
       false,
       {0, 1},
       {kPs, kPs, kill, kPs, kPs, kill},
       0},
      {"exit 127 (its loader failed), then made",
       {kTargetListed},
       ok,
       {Outcome::kExit127, Outcome::kExit0},
       false,
       {0, 1},
       {kPs, kPs, kill, kPs, kPs, kill},
       0},
      {"exit 126, then made",
       {kTargetListed},
       ok,
       {Outcome::kExit126, Outcome::kExit0},
       false,
       {0, 1},
       {kPs, kPs, kill, kPs, kPs, kill},
       0},
      {"exit 127, then killed by a signal, then made",
       {kTargetListed},
       ok,
       {Outcome::kExit127, Outcome::kKilledBySignal, Outcome::kExit0},
       false,
       {0, 1, 2},
       {kPs, kPs, kill, kPs, kPs, kill, kPs, kPs, kill},
       0},
      {"exit 127, for 60 s",
       {kTargetListed},
       ok,
       {Outcome::kExit127},
       false,
       {0, 60},
       {kPs, kPs, kill, kPs, kPs, kill},
       71},
      {"not made, and the target goes by itself",
       {kTargetListed, kTargetListed, kNeitherListed},
       ok,
       {Outcome::kKilledBySignal},
       false,
       {0, 1},
       {kPs, kPs, kill, kPs, kPs},
       0},
      {"never made, for 59 s",
       {kTargetListed},
       ok,
       {Outcome::kKilledBySignal},
       false,
       {0, 59},
       {kPs, kPs, kill, kPs, kPs, kill},
       std::nullopt},
      {"never made, for 60 s",
       {kTargetListed},
       ok,
       {Outcome::kKilledBySignal},
       false,
       {0, 60},
       {kPs, kPs, kill, kPs, kPs, kill},
       71},
      {"no kill on PATH, for 60 s", {kTargetListed}, ok, {}, true, {0, 60}, {kPs, kPs, kPs, kPs}, 71},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCommands fake;
    fake.Ps(c.listings, c.lists);
    if (c.killMissing) {
      fake.Alone();
    } else {
      fake.Kill(c.kills);
    }
    ListingOutage::Clock::time_point now{};
    const auto app = RegisterAppOnClock(now);
    const auto window = PollingWindow();
    for (const int second : c.seconds) {
      ASSERT_EQ(app->QuitCode(), std::nullopt) << "quit before the last firing";
      now = ListingOutage::Clock::time_point{} + std::chrono::seconds(second);
      window->PollingTimer_Action(*window->PollingTimer());
    }
    EXPECT_EQ(fake.Calls(), c.calls);
    EXPECT_EQ(app->QuitCode(), c.quit);
    Window::CloseAll();
    Application::Register(nullptr);
  }
}

}  // namespace

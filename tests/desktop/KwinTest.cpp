// KWin, Plasma's Wayland compositor: its data-control sends no selection
// event at all while nothing is copied, which is the empty clipboard, not a
// read that failed; and a hand-off by wl-copy does the main road.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "tests/support/CaseTable.h"
#include "tests/support/KwinSession.h"
#include "tests/support/Session.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct KwinCase {
  const char* name;
  bool throughXWayland;  // with DISPLAY, as Plasma's session has it; else native Wayland
  bool handOff;          // wl-copy with "WATCHED,TARGET"; else nothing copied
};

using casetable::operator<<;

class KwinTest : public ::testing::TestWithParam<KwinCase> {
 protected:
  void SetUp() override {
    try {
      kwin_ = std::make_unique<KwinSession>();
    } catch (const KwinSession::NotHere& e) {
      GTEST_SKIP() << "no KWin on this machine: " << e.what();
    } catch (const std::runtime_error& e) {
      FAIL() << e.what();
    }
  }

  std::unique_ptr<KwinSession> kwin_;
  Session session_{POLLWATCH_PATH};
};

TEST_P(KwinTest, AnEmptyClipboardIsEmptyAndAHandOffDoesTheMainRoad) {
  const KwinCase& c = GetParam();
  session_.RunBehind(kwin_->Prefix(c.throughXWayland), kwin_->Uid(), kwin_->Gid());
  // Qt's Wayland plugin keeps its globals to the end; the suppression that
  // says so needs whole stacks to match.
  session_.RunPollwatchBehind(
      kwin_->Prefix(c.throughXWayland, {"ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_leaks=1"}));
  session_.StartWatched();
  session_.StartTarget();
  if (c.handOff) {
    session_.OwnWaylandClipboard(session_.WatchedPid() + "," + session_.TargetPid());
  }
  session_.StartPollwatch();
  if (c.handOff) {
    session_.ExpectWatchingThenTheMainRoad(milliseconds(2500));
    EXPECT_FALSE(session_.TargetRunning());
    return;
  }
  // Two empty PID texts: nothing to watch, so the first firing, a second
  // after Open, quits, and not the failed read's status at once.
  EXPECT_EQ(session_.WaitForExit(milliseconds(900)), std::nullopt) << session_.Err() << kwin_->Log();
  EXPECT_EQ(session_.WaitForExit(kRoad), 0) << session_.Err();
  EXPECT_TRUE(session_.TargetTerms().empty());
  EXPECT_TRUE(session_.TargetRunning());
  EXPECT_EQ(session_.Out(), "");
  EXPECT_EQ(session_.Err(), "");
}

INSTANTIATE_TEST_SUITE_P(Kwin, KwinTest,
                         ::testing::Values(KwinCase{"native_empty_clipboard", false, false},
                                           KwinCase{"xwayland_empty_clipboard", true, false},
                                           KwinCase{"native_main_road", false, true},
                                           KwinCase{"xwayland_main_road", true, true}),
                         CaseName());

}  // namespace

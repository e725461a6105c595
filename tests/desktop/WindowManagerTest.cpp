#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CaseTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RootEvents.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Session.h"
#include "tests/support/WindowManager.h"
#include "tests/support/X11Query.h"
#include "tests/support/XServer.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct WindowManagerCase {
  const char* name;
  std::vector<std::string> argv;
};

using casetable::operator<<;

bool Contains(const std::vector<WindowId>& windows, WindowId window) {
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// A desktop as a user has it: an X server, a window manager, and a terminal
// with the keyboard focus, from which the launcher would start the watchdog.
class WindowManagerTest : public ::testing::TestWithParam<WindowManagerCase> {
 protected:
  // The order matters: the recorder must be listening before any client starts, or an early map
  // would be missing from its record. A fatal failure here keeps the test body from running.
  void SetUp() override {
    server_ = std::make_unique<XServer>();
    events_ = std::make_unique<RootEvents>();
    ASSERT_TRUE(events_->WaitUntilListening());
    windowManager_ = std::make_unique<WindowManager>(GetParam().argv);
    terminal_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"xterm", "-geometry", "80x24+200+200", "-e", "sleep", "1000"});
    ASSERT_TRUE(WaitUntil(
        [&] {
          // Each try overwrites the member, so on success it holds the very window that was found
          // to be the terminal's.
          terminalFocus_ = FocusedWindow();
          return Contains(WindowsOfPid(terminal_->Pid()), terminalFocus_);
        },
        seconds(20)))
        << "the terminal did not get the focus";
  }

  // Pollwatch must find its way by itself: no platform chosen for it.
  ScopedEnv platform_{"QT_QPA_PLATFORM", std::nullopt};
  ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
  // Members are destroyed in reverse order, so the session, terminal, window manager and recorder
  // go before the server they use.
  std::unique_ptr<XServer> server_;
  std::unique_ptr<RootEvents> events_;
  std::unique_ptr<WindowManager> windowManager_;
  std::unique_ptr<ChildProcess> terminal_;
  WindowId terminalFocus_ = 0;
  Session session_{POLLWATCH_PATH};
};

TEST_P(WindowManagerTest, TheWindowStaysOutOfSightUnfocusedAndUnmanagedAndTheWatchdogWorks) {
  session_.StartWatched();
  session_.StartTarget();
  const std::string handOff = session_.WatchedPid() + "," + session_.TargetPid();
  session_.OwnClipboard(handOff);
  // The clipboard is owned first, since pollwatch takes the pair from it.
  session_.StartPollwatch();

  // The focus, from the start on, for two seconds.
  std::set<WindowId> focus;
  const auto sampleEnd = std::chrono::steady_clock::now() + seconds(2);
  while (std::chrono::steady_clock::now() < sampleEnd) {
    focus.insert(FocusedWindow());
    std::this_thread::sleep_for(milliseconds(20));
  }
  // The set folds equal samples into one, so a single sample with the focus elsewhere, or nowhere,
  // fails this.
  EXPECT_EQ(focus, std::set<WindowId>{terminalFocus_}) << windowManager_->Log();

  const std::vector<WindowId> windows = WindowsOfPid(session_.PollwatchPid());
  ASSERT_FALSE(windows.empty());
  const std::vector<WindowId> managed = ClientList();
  EXPECT_TRUE(Contains(managed, terminalFocus_));  // the list is real
  std::set<WindowId> ours;
  bool polling = false;
  for (const WindowId window : windows) {
    SCOPED_TRACE(Hex(window));
    // A window manager may wrap a window in a frame of its own, so the outermost window is held to
    // the same rules.
    for (const WindowId held : {window, TopLevelOf(window)}) {
      ours.insert(held);
      EXPECT_FALSE(Contains(managed, held)) << "managed by the window manager";
      const std::optional<WindowGeometry> geometry = QueryWindow({"-id", Hex(held)});
      ASSERT_TRUE(geometry.has_value());
      // One match in the whole loop is enough; a frame of that size does not count, only
      // pollwatch's own window.
      polling = polling ||
                (held == window && geometry->mapped && geometry->width == 482 && geometry->height == 225);
      if (geometry->mapped) {
        EXPECT_TRUE(WhollyOffScreen(*geometry)) << "at (" << geometry->x << "," << geometry->y << ") "
                                                << geometry->width << "x" << geometry->height;
      }
    }
  }
  EXPECT_TRUE(polling) << "no mapped 482x225 window of pollwatch's";
  // Not even for a moment anywhere else. The record must hold the showing
  // of pollwatch's own window, or it proves nothing of the others.
  int oursMapped = 0;
  for (const WindowGeometry& map : events_->Maps()) {
    if (ours.contains(map.id)) {
      ++oursMapped;
      EXPECT_TRUE(WhollyOffScreen(map)) << Hex(map.id) << " was mapped at (" << map.x << "," << map.y << ") "
                                        << map.width << "x" << map.height;
    }
  }
  EXPECT_GE(oursMapped, 1) << "the record holds no map of pollwatch's windows";

  // A zero wait only asks whether pollwatch has exited; no status means it is still running.
  ASSERT_EQ(session_.WaitForExit(milliseconds(0)), std::nullopt) << "quit before the watched process ended";
  EXPECT_EQ(Session::ClipboardText(), handOff);
  session_.ExpectTheMainRoad();
}

INSTANTIATE_TEST_SUITE_P(X11, WindowManagerTest,
                         ::testing::Values(WindowManagerCase{"mutter",
                                                             {"dbus-run-session", "--", "mutter", "--x11",
                                                              "--replace", "--sm-disable"}},
                                           WindowManagerCase{"openbox", {"openbox", "--sm-disable"}}),
                         CaseName());

}  // namespace

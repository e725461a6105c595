#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/App.h"
#include "framework/system/ExitStatus.h"
#include "tests/support/CaseTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Reachable.h"
#include "tests/support/Recipe.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Session.h"
#include "tests/support/SwaySession.h"
#include "tests/support/TempDir.h"
#include "tests/support/X11Query.h"
#include "tests/support/XServer.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Who holds the clipboard when pollwatch opens.
enum class Owner {
  kHandOff,  // wl-copy with "WATCHED,TARGET"
  kOnce,     // the same with --paste-once
  kNone,     // nobody: an empty clipboard
  kStopped,  // wl-copy with the hand-off, stopped: it never answers
};

struct SwayCase {
  const char* name;
  bool throughXWayland;  // with DISPLAY, as on any XWayland session; else native Wayland
  Owner owner;
};

using casetable::operator<<;

class SwayTest : public ::testing::TestWithParam<SwayCase> {
 protected:
  SwaySession sway_;
  Session session_{POLLWATCH_PATH};
};

// sway serves the selection to the focused client only, and pollwatch never
// has the focus: the hand-off is read without it, and the terminal the user
// started it from keeps the focus all along.
TEST_P(SwayTest, ReadsTheHandOffWithoutWindowOrFocusAndDoesItsJob) {
  const SwayCase& c = GetParam();
  session_.RunBehind(sway_.Prefix(c.throughXWayland), sway_.Uid(), sway_.Gid());
  // Qt's Wayland plugin keeps its globals to the end; the suppression that
  // says so needs whole stacks to match.
  session_.RunPollwatchBehind(
      sway_.Prefix(c.throughXWayland, {"ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_leaks=1"}));
  session_.StartWatched();
  session_.StartTarget();
  if (c.owner != Owner::kNone) {
    session_.OwnWaylandClipboard(session_.WatchedPid() + "," + session_.TargetPid(), c.owner == Owner::kOnce);
  }
  if (c.owner == Owner::kStopped) {
    session_.StopClipboardOwner();
  }
  session_.StartPollwatch();
  const bool watching = c.owner == Owner::kHandOff || c.owner == Owner::kOnce;

  // Sway's tree lists no unmanaged X window: XWayland's own display is
  // asked about pollwatch's, as on any X server.
  const ScopedEnv xDisplay("DISPLAY", sway_.XDisplay());
  const std::string ours = std::to_string(session_.PollwatchPid());
  std::set<std::string> focus;
  std::set<std::string> shown;
  std::set<WindowId> xFocus;
  const auto sampleEnd = std::chrono::steady_clock::now() + seconds(2);
  while (std::chrono::steady_clock::now() < sampleEnd) {
    focus.insert(sway_.FocusedPid());
    shown.insert(sway_.Tree(".. | objects | select(.pid? == " + ours + ") | .name // \"(untitled)\""));
    xFocus.insert(FocusedWindow());
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(focus, std::set<std::string>{std::to_string(sway_.TerminalPid())}) << sway_.Log();
  EXPECT_EQ(shown, std::set<std::string>{""}) << "pollwatch has a window in sway's tree";
  if (c.throughXWayland && watching) {
    const std::vector<WindowId> windows = WindowsOfPid(session_.PollwatchPid());
    EXPECT_FALSE(windows.empty()) << "no X window of pollwatch's on XWayland";
    for (const WindowId window : windows) {
      SCOPED_TRACE(Hex(window));
      EXPECT_EQ(xFocus.count(window), 0U) << "pollwatch's X window had the focus";
      const std::optional<WindowGeometry> geometry = QueryWindow({"-id", Hex(TopLevelOf(window))});
      ASSERT_TRUE(geometry.has_value());
      if (geometry->mapped) {
        EXPECT_TRUE(WhollyOffScreen(*geometry)) << "at (" << geometry->x << "," << geometry->y << ") "
                                                << geometry->width << "x" << geometry->height;
      }
    }
  }

  if (watching) {
    EXPECT_EQ(session_.WaitForExit(milliseconds(0)), std::nullopt) << session_.Err();
    if (c.owner == Owner::kOnce) {
      EXPECT_TRUE(session_.ClipboardOwnerExited(seconds(5))) << "a stale hand-off is left";
    }
    session_.EndWatched();
  }
  const int status = c.owner == Owner::kStopped ? ExitStatus::kNoInput : 0;
  // The read's bound, a second more, and an instrumented start.
  EXPECT_EQ(session_.WaitForExit(seconds(6)), status) << session_.Err();
  EXPECT_EQ(session_.TargetTerms().size(), watching ? 1U : 0U);
  EXPECT_EQ(session_.TargetRunning(), !watching);
  EXPECT_EQ(session_.Err(), "");
}

INSTANTIATE_TEST_SUITE_P(Sway, SwayTest,
                         ::testing::Values(SwayCase{"xwayland_main_road", true, Owner::kHandOff},
                                           SwayCase{"xwayland_paste_once", true, Owner::kOnce},
                                           SwayCase{"xwayland_empty_clipboard", true, Owner::kNone},
                                           SwayCase{"xwayland_stopped_owner", true, Owner::kStopped},
                                           SwayCase{"native_main_road", false, Owner::kHandOff},
                                           SwayCase{"native_paste_once", false, Owner::kOnce},
                                           SwayCase{"native_empty_clipboard", false, Owner::kNone},
                                           SwayCase{"native_stopped_owner", false, Owner::kStopped}),
                         CaseName());

// The compositor goes before the watched process, as at a logout: the
// toolkit ends pollwatch with its display, and its guard, which holds no
// display, terminates the target once the watched process has gone.
TEST(SwayGuardTest, TheJobOutlivesTheCompositor) {
  SwaySession sway;
  Session session{POLLWATCH_PATH};
  session.RunBehind(sway.Prefix(false), sway.Uid(), sway.Gid());
  session.RunPollwatchBehind(sway.Prefix(false, {"ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_leaks=1"}));
  session.StartWatched();
  session.StartTarget();
  session.OwnWaylandClipboard(session.WatchedPid() + "," + session.TargetPid());
  session.StartPollwatch();
  ASSERT_NE(session.GuardPid(), 0) << "no guard stands by: " << session.Err();
  EXPECT_EQ(session.WaitForExit(milliseconds(1500)), std::nullopt) << "not watching: " << session.Err();

  sway.End();
  // The toolkit's exit, then the leak check of an instrumented build with
  // whole stacks, on a busy machine: seconds.
  ASSERT_TRUE(session.WaitForExit(seconds(15)).has_value()) << "pollwatch outlived its compositor";
  session.ExpectTheGuardCarriesTheJobOn(milliseconds(500), seconds(3));
}

void RunWaylandRecipe(const char* recipe, bool besideClipman);

// The README's Wayland recipes, each run as written by a launcher on the
// session: wl-copy's one paste, and pollwatch-launch; the launcher's also
// beside clipman, the manager of wlroots desktops, as its users run it
// (wl-paste --watch clipman store).
TEST(SwayRecipeTest, TheWaylandRecipesRunAsWrittenAndLeaveNoStaleHandOff) {
  const struct {
    const char* recipe;
    bool besideClipman;
  } cases[] = {{"shell_wl_copy", false}, {"shell_launch", false}, {"shell_launch", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.recipe) + (c.besideClipman ? " beside clipman" : ""));
    RunWaylandRecipe(c.recipe, c.besideClipman);
  }
}

void RunWaylandRecipe(const char* recipe, bool besideClipman) {
  const ChildSweep sweep;
  const SwaySession sway;
  const ScopedEnv path("PATH", Reachable(POLLWATCH_PATH).parent_path().string() + ":" + InheritedPath());
  const TempDir dir;
  ASSERT_EQ(::chown(dir.Path().c_str(), sway.Uid(), sway.Gid()), 0);
  const auto history = dir.Path() / "clipman.json";
  std::unique_ptr<ChildProcess> clipman;
  if (besideClipman) {
    std::vector<std::string> watch = sway.Prefix(true);
    watch.insert(watch.end(),
                 {"wl-paste", "-t", "text", "--watch", "clipman", "store", "--histpath=" + history.string()});
    clipman =
        std::make_unique<ChildProcess>(watch, "/dev/null", dir.Path() / "clipman.err", -1, /*ownGroup=*/true);
    // At work: a text copied by an owner that stays lands in its history.
    std::vector<std::string> copy = sway.Prefix(true);
    copy.insert(copy.end(), {"wl-copy", "--foreground", "--", "probe for clipman"});
    ChildProcess probe(copy);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(history).find("probe for clipman") != std::string::npos; },
                          seconds(10)))
        << "clipman is not at work: " << ReadFile(dir.Path() / "clipman.err");
    probe.KillAndReap(SIGTERM);
    // Settled: clipman serves its item again once the probe has gone, a
    // moment later; a launch that began before would race that.
    std::vector<std::string> served = sway.Prefix(true);
    served.insert(served.end(), {"timeout", "5", "wl-paste", "-n"});
    ASSERT_TRUE(WaitUntil([&] { return RunCommand(served) == "probe for clipman"; }, seconds(10)))
        << "clipman did not serve its item again";
  }
  const auto script = dir.Write("launcher", RecipeFrom(SOURCE_DIR, recipe) + "exec sleep 1000\n");
  ::chmod(script.c_str(), 0644);
  std::vector<std::string> argv = sway.Prefix(true);
  argv.insert(argv.end(), {"sh", script.string()});
  ChildProcess launcher(argv, dir.Path() / "out", dir.Path() / "err");

  // Through the process tree: a paste of the test's own would use up the
  // owner's one paste.
  pid_t pollwatch = 0;
  ASSERT_TRUE(WaitUntil([&] { return (pollwatch = PollwatchStartedBy(launcher.Pid())) != 0; }, seconds(10)))
      << ReadFile(dir.Path() / "err");
  const pid_t helper = ChildNamed(launcher.Pid(), "sleep");
  ASSERT_NE(helper, 0);
  std::vector<std::string> listTypes = sway.Prefix(true);
  listTypes.insert(listTypes.end(), {"wl-paste", "--list-types"});
  std::vector<std::string> paste = sway.Prefix(true);
  paste.insert(paste.end(), {"timeout", "5", "wl-paste", "-n"});
  int status = 0;
  // clipman keeps its last item selected once its owner has gone: that is
  // what the launcher finds, and gives back.
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (besideClipman) {
          return RunCommand(paste) == "probe for clipman";
        }
        RunCommand(listTypes, &status);
        return status != 0;  // nothing is copied
      },
      seconds(5)))
      << "a stale hand-off is left";
  std::this_thread::sleep_for(seconds(1));  // opened, and watching

  const std::string pair = launcher.PidText() + "," + std::to_string(helper);
  launcher.KillAndReap(SIGKILL);
  Session session{POLLWATCH_PATH};
  session.AdoptPollwatch(pollwatch);
  EXPECT_EQ(session.WaitForExit(seconds(6)), 0);
  const std::optional<int> helperStatus = ChildProcess::Adopt(helper)->WaitFor(seconds(6));
  ASSERT_TRUE(helperStatus.has_value()) << "the helper still runs";
  EXPECT_TRUE(WIFSIGNALED(*helperStatus) && WTERMSIG(*helperStatus) == SIGTERM);
  if (besideClipman) {
    EXPECT_EQ(ReadFile(history).find(pair), std::string::npos)
        << "clipman keeps the pair: " << ReadFile(history);
  }
}

// The unit tests drive the toolkit offscreen, and must read neither the
// clipboard of the desktop they are run from nor that of its compositor,
// here holding PIDs that no test expects.
TEST(ForeignDisplaysTest, TheUnitTestsReadNeitherDisplaysClipboard) {
  const SwaySession sway;
  const XServer xServer;
  Session session{POLLWATCH_PATH};
  session.OwnClipboard("999,888");
  session.RunBehind(sway.Prefix(false), sway.Uid(), sway.Gid());
  session.OwnWaylandClipboard("999,888");
  std::vector<std::string> argv = sway.Prefix(false, {"DISPLAY=" + xServer.Display()});
  argv.insert(argv.end(),
              {Reachable(UNIT_TESTS_PATH).string(), "--gtest_filter=OpenTest.*", "--gtest_brief=1"});
  const TempDir dir;
  ASSERT_EQ(::chown(dir.Path().c_str(), sway.Uid(), sway.Gid()), 0);
  ChildProcess unitTests(argv, dir.Path() / "out", dir.Path() / "err");
  const std::optional<int> result = unitTests.WaitFor(seconds(120));
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(WIFEXITED(*result) && WEXITSTATUS(*result) == 0)
      << ReadFile(dir.Path() / "out") << ReadFile(dir.Path() / "err");
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Recipe.h"
#include "ScopedEnv.h"
#include "Session.h"
#include "SwaySession.h"
#include "TempDir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct SwayCase {
  const char* name;
  bool throughXWayland;  // with DISPLAY, as on any XWayland session; else native Wayland
  bool handOff;          // "WATCHED,TARGET" left with wl-copy; else an empty clipboard
};

void PrintTo(const SwayCase& c, std::ostream* os) { *os << c.name; }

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
  if (c.handOff) {
    session_.OwnWaylandClipboard(session_.WatchedPid() + "," + session_.TargetPid());
  }
  session_.StartPollwatch();

  const std::string ours = std::to_string(session_.PollwatchPid());
  std::set<std::string> focus;
  std::set<std::string> shown;
  const auto sampleEnd = std::chrono::steady_clock::now() + seconds(2);
  while (std::chrono::steady_clock::now() < sampleEnd) {
    focus.insert(sway_.FocusedPid());
    shown.insert(sway_.Tree(".. | objects | select(.pid? == " + ours + ") | .name // \"(untitled)\""));
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(focus, std::set<std::string>{std::to_string(sway_.TerminalPid())}) << sway_.Log();
  EXPECT_EQ(shown, std::set<std::string>{""}) << "pollwatch has a window in sway's tree";

  if (c.handOff) {
    EXPECT_EQ(session_.WaitForExit(milliseconds(0)), std::nullopt) << session_.Err();  // watching
    session_.EndWatched();
  }
  EXPECT_EQ(session_.WaitForExit(seconds(6)), 0) << session_.Err();
  EXPECT_EQ(session_.TargetTerms().size(), c.handOff ? 1U : 0U);
  EXPECT_EQ(session_.TargetRunning(), !c.handOff);
  EXPECT_EQ(session_.Err(), "");
}

INSTANTIATE_TEST_SUITE_P(Sway, SwayTest,
                         ::testing::Values(SwayCase{"xwayland_main_road", true, true},
                                           SwayCase{"xwayland_empty_clipboard", true, false},
                                           SwayCase{"native_main_road", false, true},
                                           SwayCase{"native_empty_clipboard", false, false}),
                         [](const ::testing::TestParamInfo<SwayCase>& info) {
                           return std::string(info.param.name);
                         });

// The README's Wayland recipe, run as written by a launcher on the session.
TEST(SwayRecipeTest, TheWlCopyRecipeRunsAsWritten) {
  const ChildSweep sweep;
  const SwaySession sway;
  const ScopedEnv path("PATH", std::filesystem::path(POLLWATCH_PATH).parent_path().string() + ":" +
                                   std::string(std::getenv("PATH")));
  const TempDir dir;
  ASSERT_EQ(::chown(dir.Path().c_str(), sway.Uid(), sway.Gid()), 0);
  const auto script = dir.Write("launcher", RecipeFrom(README_PATH, "shell_wl_copy") + "exec sleep 1000\n");
  ::chmod(script.c_str(), 0644);
  std::vector<std::string> argv = sway.Prefix(true);
  argv.insert(argv.end(), {"sh", script.string()});
  ChildProcess launcher(argv, dir.Path() / "out", dir.Path() / "err");

  std::vector<std::string> paste = sway.Prefix(true);
  paste.insert(paste.end(), {"wl-paste", "--no-newline"});
  std::string handOff;
  ASSERT_TRUE(WaitUntil(
      [&] {
        handOff = RunCommand(paste);
        return handOff.starts_with(launcher.PidText() + ",");
      },
      seconds(20)))
      << ReadFile(dir.Path() / "err");
  const pid_t helper = std::stoi(handOff.substr(handOff.find(',') + 1));
  pid_t pollwatch = 0;
  ASSERT_TRUE(
      WaitUntil([&] { return (pollwatch = ChildNamed(launcher.Pid(), "pollwatch")) != 0; }, seconds(10)));
  std::this_thread::sleep_for(seconds(2));  // opened, and watching

  launcher.KillAndReap(SIGKILL);
  Session session{POLLWATCH_PATH};
  session.AdoptPollwatch(pollwatch);
  EXPECT_EQ(session.WaitForExit(seconds(6)), 0);
  const std::optional<int> status = ChildProcess::Adopt(helper)->WaitFor(seconds(6));
  ASSERT_TRUE(status.has_value()) << "the helper still runs";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
}

}  // namespace

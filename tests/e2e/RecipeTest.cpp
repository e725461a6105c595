#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/CaseTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Recipe.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::seconds;

// How a recipe from the README runs: as a script for an interpreter, with
// the launcher's own work (a long sleep) after it, or as a program built
// from it.
struct RecipeCase {
  const char* name;
  const char* interpreter;  // null: the built program at built
  const char* ownWork;
  const char* built;
  bool oneTimeOwner;  // the owner serves one paste and is gone, or the clipboard is not touched
};

using casetable::operator<<;

class RecipeTest : public ::testing::TestWithParam<RecipeCase> {
 protected:
  ChildSweep sweep_;
  Session session_{POLLWATCH_PATH};
  TempDir dir_;
  // The launcher finds pollwatch on PATH, as a user's program would.
  ScopedEnv path_{"PATH",
                  std::filesystem::path(POLLWATCH_PATH).parent_path().string() + ":" + InheritedPath()};
};

// Run as written: the launcher leaves its hand-off and starts pollwatch,
// then is killed; its helper must get the SIGTERM.
TEST_P(RecipeTest, RunsAsWrittenAndTheHelperIsTerminatedWhenTheLauncherEnds) {
  const RecipeCase& c = GetParam();
  std::vector<std::string> argv;
  if (c.interpreter != nullptr) {
    const auto script = dir_.Write("launcher", RecipeFrom(SOURCE_DIR, c.name) + c.ownWork);
    argv = {c.interpreter, script.string()};
  } else {
    argv = {c.built};
  }
  ChildProcess launcher(argv, dir_.Path() / "out", dir_.Path() / "err");

  // Found through the process tree: a paste of the test's own would use up
  // a one-time owner's one paste.
  ASSERT_TRUE(session_.WaitForWindowAt(-1000, -1000, seconds(20))) << ReadFile(dir_.Path() / "err");
  const pid_t helper = ChildNamed(launcher.Pid(), "sleep");
  ASSERT_NE(helper, 0);
  const pid_t pollwatch = PollwatchStartedBy(launcher.Pid());
  ASSERT_NE(pollwatch, 0);
  if (c.oneTimeOwner) {
    EXPECT_TRUE(WaitUntil([] { return !ClipboardHasOwner(); }, seconds(5))) << "a stale hand-off is left";
  } else {
    EXPECT_EQ(Session::ClipboardText(), launcher.PidText() + "," + std::to_string(helper));  // no line end
  }

  launcher.KillAndReap(SIGKILL);
  // Both orphans now, and so ours to wait for.
  session_.AdoptPollwatch(pollwatch);
  EXPECT_EQ(session_.WaitForExit(seconds(6)), 0);
  const auto helperProcess = ChildProcess::Adopt(helper);
  const std::optional<int> status = helperProcess->WaitFor(seconds(6));
  ASSERT_TRUE(status.has_value()) << "the helper still runs";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(
    Readme, RecipeTest,
    ::testing::Values(RecipeCase{"quick_start", "sh", "exec sleep 1000\n", nullptr, true},
                      RecipeCase{"shell_launch", "sh", "exec sleep 1000\n", nullptr, true},
                      RecipeCase{"python_launch", "python3", "import time\ntime.sleep(1000)\n", nullptr,
                                 true},
                      RecipeCase{"shell_xclip", "sh", "exec sleep 1000\n", nullptr, true},
                      RecipeCase{"shell_xsel", "sh", "exec sleep 1000\n", nullptr, false},
                      RecipeCase{"python_xclip", "python3", "import time\ntime.sleep(1000)\n", nullptr, true},
                      RecipeCase{"cpp_qt", nullptr, "", RECIPE_QT_PATH, true}),
    CaseName());

}  // namespace

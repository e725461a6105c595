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

#include "ChildProcess.h"
#include "Recipe.h"
#include "ScopedEnv.h"
#include "Session.h"
#include "TempDir.h"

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
};

void PrintTo(const RecipeCase& c, std::ostream* os) { *os << c.name; }

class RecipeTest : public ::testing::TestWithParam<RecipeCase> {
 protected:
  ChildSweep sweep_;
  Session session_{POLLWATCH_PATH};
  TempDir dir_;
  // The launcher finds pollwatch on PATH, as a user's program would.
  ScopedEnv path_{"PATH", std::filesystem::path(POLLWATCH_PATH).parent_path().string() + ":" +
                              std::string(std::getenv("PATH"))};
};

// Run as written: the launcher leaves its hand-off and starts pollwatch,
// then is killed; its helper must get the SIGTERM.
TEST_P(RecipeTest, RunsAsWrittenAndTheHelperIsTerminatedWhenTheLauncherEnds) {
  const RecipeCase& c = GetParam();
  std::vector<std::string> argv;
  if (c.interpreter != nullptr) {
    const auto script = dir_.Write("launcher", RecipeFrom(README_PATH, c.name) + c.ownWork);
    argv = {c.interpreter, script.string()};
  } else {
    argv = {c.built};
  }
  ChildProcess launcher(argv, dir_.Path() / "out", dir_.Path() / "err");

  pid_t helper = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string text = Session::ClipboardText();
        const std::size_t comma = text.find(',');
        if (comma == std::string::npos || text.substr(0, comma) != launcher.PidText()) {
          return false;
        }
        helper = std::stoi(text.substr(comma + 1));
        return true;
      },
      seconds(20)))
      << ReadFile(dir_.Path() / "err");
  EXPECT_EQ(Session::ClipboardText(), launcher.PidText() + "," + std::to_string(helper));  // no line end
  ASSERT_TRUE(session_.WaitForWindowAt(-1000, -1000, seconds(20)));  // pollwatch has opened
  // A child of the launcher's, or, started detached, an orphan of ours.
  pid_t pollwatch = ChildNamed(launcher.Pid(), "pollwatch");
  if (pollwatch == 0) {
    pollwatch = ChildNamed(::getpid(), "pollwatch");
  }
  ASSERT_NE(pollwatch, 0);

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
    ::testing::Values(RecipeCase{"shell_xclip", "sh", "exec sleep 1000\n", nullptr},
                      RecipeCase{"shell_xsel", "sh", "exec sleep 1000\n", nullptr},
                      RecipeCase{"python_xclip", "python3", "import time\ntime.sleep(1000)\n", nullptr},
                      RecipeCase{"cpp_qt", nullptr, "", RECIPE_QT_PATH}),
    [](const ::testing::TestParamInfo<RecipeCase>& info) { return std::string(info.param.name); });

}  // namespace

// The README's recipes that hand off under the hand-off's own type, each
// run as written beside a real clipboard manager on X11: one that keeps a
// history and leaves the clipboard alone (copyq), and one that takes the
// clipboard over with its last item when an owner goes (diodon). Each does
// the main road, and no pair is left in the manager or on the clipboard.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CaseTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ClipboardManager.h"
#include "tests/support/Recipe.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace {

using Kind = ClipboardManager::Kind;
using std::chrono::seconds;

struct ManagerCase {
  const char* name;
  Kind manager;
  const char* recipe;       // the README's, run as a script, or
  const char* interpreter;  // null: the program built from the C++ recipe
  const char* ownWork;
};

using casetable::operator<<;

class ManagerTest : public ::testing::TestWithParam<ManagerCase> {
 protected:
  ChildSweep sweep_;
  XServer xServer_;
  TempDir dir_;
  ScopedEnv path_{"PATH",
                  std::filesystem::path(POLLWATCH_PATH).parent_path().string() + ":" + InheritedPath()};
};

TEST_P(ManagerTest, TheRecipeDoesTheMainRoadAndLeavesNoPairBehind) {
  const ManagerCase& c = GetParam();
  std::unique_ptr<ClipboardManager> manager;
  try {
    manager = std::make_unique<ClipboardManager>(c.manager);
  } catch (const std::runtime_error& e) {
    FAIL() << "no manager to test beside: " << e.what();
  }
  std::vector<std::string> argv{RECIPE_QT_PATH};
  if (c.interpreter != nullptr) {
    argv = {c.interpreter, dir_.Write("launcher", RecipeFrom(SOURCE_DIR, c.recipe) + c.ownWork).string()};
  }
  ChildProcess launcher(argv, dir_.Path() / "out", dir_.Path() / "err");
  pid_t pollwatch = 0;
  ASSERT_TRUE(WaitUntil([&] { return (pollwatch = PollwatchStartedBy(launcher.Pid())) != 0; }, seconds(10)))
      << ReadFile(dir_.Path() / "err");
  pid_t helper = 0;
  ASSERT_TRUE(WaitUntil([&] { return (helper = ChildNamed(launcher.Pid(), "sleep")) != 0; }, seconds(5)));
  const std::string pair = launcher.PidText() + "," + std::to_string(helper);

  // Watching, the manager having had its time with the new owner.
  std::this_thread::sleep_for(seconds(2));
  Session session{POLLWATCH_PATH};
  session.AdoptPollwatch(pollwatch);
  EXPECT_EQ(session.WaitForExit(std::chrono::milliseconds(0)), std::nullopt)
      << "pollwatch quit while watching";
  EXPECT_FALSE(manager->Keeps(pair)) << "the manager took the pair in";

  launcher.KillAndReap(SIGKILL);
  EXPECT_EQ(session.WaitForExit(seconds(6)), 0) << ReadFile(dir_.Path() / "err") << manager->Log();
  const std::optional<int> status = ChildProcess::Adopt(helper)->WaitFor(seconds(6));
  ASSERT_TRUE(status.has_value()) << "the helper still runs";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  EXPECT_FALSE(manager->Keeps(pair)) << "the manager keeps the pair for a later launch";
  EXPECT_NE(Session::ClipboardText(), pair);
}

INSTANTIATE_TEST_SUITE_P(
    Managers, ManagerTest,
    ::testing::Values(ManagerCase{"copyq_shell", Kind::kCopyq, "shell_launch", "sh", "exec sleep 1000\n"},
                      ManagerCase{"copyq_python", Kind::kCopyq, "python_launch", "python3",
                                  "import time\ntime.sleep(1000)\n"},
                      ManagerCase{"copyq_qt", Kind::kCopyq, "cpp_qt", nullptr, ""},
                      ManagerCase{"diodon_shell", Kind::kDiodon, "shell_launch", "sh", "exec sleep 1000\n"},
                      ManagerCase{"diodon_python", Kind::kDiodon, "python_launch", "python3",
                                  "import time\ntime.sleep(1000)\n"},
                      ManagerCase{"diodon_qt", Kind::kDiodon, "cpp_qt", nullptr, ""}),
    CaseName());

}  // namespace

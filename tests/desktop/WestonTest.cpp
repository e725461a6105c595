// A Wayland compositor without data-control, and no X server for pollwatch:
// no client that lacks the keyboard focus can read the clipboard there, so
// the hand-off cannot be read, and that must not pass for an empty one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/App.h"
#include "framework/system/ExitStatus.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace {

using std::chrono::seconds;

// The program's own.

TEST(WestonTest, WithoutDataControlOrAnXServerTheHandOffIsAFailure) {
  // Weston's headless backend has no seat, so nothing could copy there;
  // its X11 backend has one, on a private X server.
  const XServer xServer;
  const TempDir runtime;
  ::chmod(runtime.Path().c_str(), 0700);
  const std::string socket = "pollwatch-weston";
  const std::vector<std::string> env{"env", "-u", "DISPLAY", "XDG_RUNTIME_DIR=" + runtime.Path().string(),
                                     "WAYLAND_DISPLAY=" + socket};
  ChildProcess weston(
      {"env", "XDG_RUNTIME_DIR=" + runtime.Path().string(), "weston", "--backend=x11-backend.so",
       "--socket=" + socket, "--use-pixman", "--width=640", "--height=480"},
      runtime.Path() / "weston.out", runtime.Path() / "weston.err", -1, /*ownGroup=*/true);
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(runtime.Path() / socket); }, seconds(30)))
      << ReadFile(runtime.Path() / "weston.err");

  Session session{POLLWATCH_PATH};
  session.StartWatched();
  session.StartTarget();
  std::vector<std::string> copy = env;
  copy.insert(copy.end(),
              {"wl-copy", "--foreground", "--", session.WatchedPid() + "," + session.TargetPid()});
  const ChildProcess owner(copy);
  std::this_thread::sleep_for(seconds(1));  // as far as wl-copy gets here

  std::vector<std::string> prefix = env;
  // Qt's Wayland plugin keeps its globals to the end; the suppression that
  // says so needs whole stacks to match.
  prefix.emplace_back("ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_leaks=1");
  session.RunPollwatchBehind(prefix);
  session.StartPollwatch();
  EXPECT_EQ(session.WaitForExit(seconds(6)), ExitStatus::kNoInput) << session.Err();
  EXPECT_EQ(session.Out(), "");
  EXPECT_EQ(session.Err(), "");
  EXPECT_TRUE(session.TargetTerms().empty());
  EXPECT_TRUE(session.TargetRunning());
}

}  // namespace

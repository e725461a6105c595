// pollwatch-launch, the launcher command, on a real X server: it hands the
// pair to the pollwatch it starts under the hand-off's own type alone, and
// gives the clipboard's earlier text back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "App.h"
#include "ChildProcess.h"
#include "Launcher.h"
#include "Recipe.h"
#include "ScopedEnv.h"
#include "Session.h"
#include "TempDir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class LauncherTest : public ::testing::Test {
 protected:
  // The launcher's exit code, once it has ended within the timeout.
  std::optional<int> Launch(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
    std::vector<std::string> argv{LAUNCH_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess launcher(argv, dir_.Path() / "out", dir_.Path() / "err");
    const std::optional<int> status = launcher.WaitFor(timeout);
    if (!status) {
      return std::nullopt;
    }
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  }
  [[nodiscard]] std::string Out() const { return ReadFile(dir_.Path() / "out"); }
  [[nodiscard]] std::string Err() const { return ReadFile(dir_.Path() / "err"); }

  static std::string Paste(const char* target) {
    return RunCommand({"timeout", "5", "xclip", "-o", "-selection", "clipboard", "-t", target});
  }

  ChildSweep sweep_;
  TempDir dir_;
  Session session_{POLLWATCH_PATH};
  // pollwatch is found on PATH, as the launcher's user has it.
  ScopedEnv path_{"PATH",
                  std::filesystem::path(POLLWATCH_PATH).parent_path().string() + ":" + InheritedPath()};
};

// The main road: read by the pollwatch it started, the user's earlier text
// back on the clipboard, nothing printed; then pollwatch does its job.
TEST_F(LauncherTest, HandsThePairToItsPollwatchAndGivesTheEarlierTextBack) {
  session_.OwnClipboard("the user's own text");
  session_.StartWatched();
  session_.StartTarget();
  EXPECT_EQ(Launch({session_.WatchedPid(), session_.TargetPid()}, seconds(3) + seconds(2)), 0) << Err();
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(Session::ClipboardText(), "the user's own text");
  EXPECT_EQ(Paste(App::kHandOffType), "") << "the hand-off is left behind";

  // Started detached: an orphan of ours once the launcher has gone.
  pid_t pollwatch = 0;
  ASSERT_TRUE(WaitUntil([&] { return (pollwatch = ChildNamed(::getpid(), "pollwatch")) != 0; }, seconds(5)));
  session_.AdoptPollwatch(pollwatch);
  session_.ExpectWatchingThenTheMainRoad(milliseconds(1500));
}

// While it waits for its pollwatch (here one that never reads), it offers
// the type alone and serves it to nobody else: TARGETS lists it, a request
// for text or for the type from anyone else is refused. Then it gives up
// within the read's bound and a second, ends that pollwatch, and gives the
// earlier text back.
TEST_F(LauncherTest, ServesTheTypeAloneToItsPollwatchAloneAndGivesUpInTime) {
  const auto stub = dir_.Write("pollwatch", "#!/bin/sh\nexec sleep 1000\n", /*executable=*/true);
  const ScopedEnv stubFirst("PATH", dir_.Path().string() + ":" + InheritedPath());
  session_.OwnClipboard("the user's own text");
  std::vector<std::string> argv{LAUNCH_PATH, "4242", "4243"};
  const auto started = std::chrono::steady_clock::now();
  ChildProcess launcher(argv, dir_.Path() / "out", dir_.Path() / "err");
  ASSERT_TRUE(
      WaitUntil([&] { return Paste("TARGETS").find(App::kHandOffType) != std::string::npos; }, seconds(2)));
  EXPECT_EQ(Paste("TARGETS"), std::string("TARGETS\n") + App::kHandOffType + "\n");
  EXPECT_EQ(Paste("UTF8_STRING"), "");
  EXPECT_EQ(Paste("STRING"), "");
  EXPECT_EQ(Paste(App::kHandOffType), "") << "served to a process other than its pollwatch";

  const std::optional<int> status = launcher.WaitFor(seconds(5));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == Launcher::kNotRead) << Err();
  EXPECT_LE(std::chrono::steady_clock::now() - started, seconds(2) + seconds(1) + milliseconds(500));
  EXPECT_NE(Err(), "");
  EXPECT_EQ(ChildNamed(::getpid(), "sleep"), 0) << "the pollwatch that never read is left running";
  EXPECT_EQ(Session::ClipboardText(), "the user's own text");
}

TEST_F(LauncherTest, ArgumentsThatAreNoTwoPidsAreRefused) {
  const std::vector<std::vector<std::string>> cases = {
      {},           {"123"},       {"123", "456", "789"}, {"0123", "456"},
      {"123", "x"}, {"-1", "456"}, {"123", "4194304"},    {"123 ", "456"},
  };
  session_.OwnClipboard("the user's own text");
  for (const auto& arguments : cases) {
    std::string shown;
    for (const std::string& argument : arguments) {
      shown += "[" + argument + "]";
    }
    SCOPED_TRACE(shown);
    EXPECT_EQ(Launch(arguments, seconds(5)), Launcher::kUsage);
    EXPECT_NE(Err().find("usage: pollwatch-launch WATCHED_PID TARGET_PID"), std::string::npos) << Err();
    EXPECT_EQ(Session::ClipboardText(), "the user's own text");
    EXPECT_EQ(ChildNamed(::getpid(), "pollwatch"), 0);
  }
}

}  // namespace

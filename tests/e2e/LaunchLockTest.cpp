// The lock that queues the launches of one display: a file of the user's
// own, in a folder of the user's own, that nobody else can hold them up
// with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "LaunchLock.h"
#include "OpenPipe.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "UniqueFd.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr uid_t kSomebodyElse = 12345;

// Where a launch of this display keeps its lock in folder.
std::filesystem::path LockIn(const std::filesystem::path& folder, const std::string& display) {
  return folder / ("pollwatch-launch-" + std::to_string(::geteuid()) + "-" + display + ".lock");
}

TEST(LaunchLockTest, TheLockIsTheUsersAlone) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "making another user's files takes root";
  }
  const std::string display = "test" + std::to_string(::getpid());
  const std::filesystem::path shared = LockIn("/tmp", display);
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path& runtime)> before;
    LaunchLock::Outcome outcome;
    bool inRuntime;  // where held: the runtime folder, else /tmp
  } rows[] = {
      {"a runtime folder of ours", [](const auto&) {}, LaunchLock::Outcome::kHeld, true},
      {"a runtime folder of somebody else's",
       [](const auto& runtime) { ASSERT_EQ(::chown(runtime.c_str(), kSomebodyElse, kSomebodyElse), 0); },
       LaunchLock::Outcome::kHeld, false},
      {"a lock file of somebody else's",
       [&](const auto& runtime) {
         const auto file = LockIn(runtime, display);
         std::ofstream{file};
         ASSERT_EQ(::chown(file.c_str(), kSomebodyElse, kSomebodyElse), 0);
       },
       LaunchLock::Outcome::kUnavailable, true},
      {"a link in the lock file's place",
       [&](const auto& runtime) {
         std::ofstream{runtime / "ours"};
         std::filesystem::create_symlink(runtime / "ours", LockIn(runtime, display));
       },
       LaunchLock::Outcome::kUnavailable, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(shared);
    const TempDir runtime;
    const ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().string());
    row.before(runtime.Path());
    std::unique_ptr<LaunchLock> held;
    EXPECT_EQ(LaunchLock::Acquire(display, steady_clock::now() + milliseconds(500), -1, held), row.outcome);
    EXPECT_EQ(held != nullptr, row.outcome == LaunchLock::Outcome::kHeld);
    if (held) {
      EXPECT_EQ(std::filesystem::exists(LockIn(runtime.Path(), display)), row.inRuntime);
      EXPECT_EQ(std::filesystem::exists(shared), !row.inRuntime);
    }
  }
  std::filesystem::remove(shared);
}

// A second launch waits for the first, until its deadline or a wake.
TEST(LaunchLockTest, ASecondLaunchWaitsUntilItsDeadlineOrAWake) {
  const TempDir runtime;
  const ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().string());
  std::unique_ptr<LaunchLock> first;
  ASSERT_EQ(LaunchLock::Acquire("test", steady_clock::now() + milliseconds(500), -1, first),
            LaunchLock::Outcome::kHeld);
  std::unique_ptr<LaunchLock> second;
  EXPECT_EQ(LaunchLock::Acquire("test", steady_clock::now() + milliseconds(200), -1, second),
            LaunchLock::Outcome::kTimedOut);
  UniqueFd wakeRead;
  UniqueFd wakeWrite;
  ASSERT_TRUE(OpenPipe(wakeRead, wakeWrite));
  ASSERT_EQ(::write(wakeWrite.Get(), "!", 1), 1);
  EXPECT_EQ(LaunchLock::Acquire("test", steady_clock::now() + milliseconds(5000), wakeRead.Get(), second),
            LaunchLock::Outcome::kInterrupted);
  first.reset();
  EXPECT_EQ(LaunchLock::Acquire("test", steady_clock::now() + milliseconds(500), -1, second),
            LaunchLock::Outcome::kHeld);
}

}  // namespace

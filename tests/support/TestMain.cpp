// The main of every binary that runs the real pollwatch. Such a binary also
// plays the processes its tests need (Helper.h), and takes in as subreaper
// what the processes it starts leave behind, a watchdog whose launcher has
// ended above all. Built with POLLWATCH_TEST_XSERVER, it gives the whole
// run one private X server; with POLLWATCH_TEST_PID_NAMESPACE, it runs in a
// private PID namespace of its own wherever one may be made.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Helper.h"
#include "tests/support/Leftovers.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Session.h"
#include "tests/support/XServer.h"

namespace {

// Started only when tests run, not when they are merely listed.
class XServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // pollwatch must find its way to this X server by itself: no platform
    // chosen for it, no Wayland session to prefer.
    platform_ = std::make_unique<ScopedEnv>("QT_QPA_PLATFORM", std::nullopt);
    wayland_ = std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", std::nullopt);
    server_ = std::make_unique<XServer>();
  }
  void TearDown() override {
    server_.reset();
    wayland_.reset();
    platform_.reset();
  }

 private:
  std::unique_ptr<ScopedEnv> platform_;
  std::unique_ptr<ScopedEnv> wayland_;
  std::unique_ptr<XServer> server_;
};

// A guard whose pollwatch a test ended unasked carries the job on for a
// moment: it is not left to the next test.
class GuardSweep : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& /*info*/) override { EndStrayGuards(); }
};

[[maybe_unused]] bool Listing(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
      return true;
    }
  }
  return false;
}

// Runs this binary again as PID 1 of a namespace of its own, with /proc to
// match, where that is permitted; returns where it is not, and the tests
// that need one say so and skip.
[[maybe_unused]] void EnterPidNamespace(int argc, char** argv) {
  constexpr const char* kInside = "POLLWATCH_TEST_IN_PID_NAMESPACE";
  if (std::getenv(kInside) != nullptr || Listing(argc, argv)) {
    return;
  }
  int status = -1;
  RunCommand({"unshare", "--pid", "--fork", "--mount-proc", "true"}, &status);
  if (status != 0) {
    return;
  }
  ::setenv(kInside, "1", 1);
  std::vector<std::string> args{"unshare",      "--pid",
                                "--fork",       "--mount-proc",
                                "--kill-child", std::filesystem::read_symlink("/proc/self/exe").string()};
  args.insert(args.end(), argv + 1, argv + argc);
  std::vector<char*> pointers;
  for (std::string& arg : args) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);
  ::execvp(pointers[0], pointers.data());
  ::unsetenv(kInside);
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> played = PlayRoleIfAsked(argc, argv)) {
    return *played;
  }
#ifdef POLLWATCH_TEST_PID_NAMESPACE
  EnterPidNamespace(argc, argv);
#endif
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new GuardSweep);  // gtest owns it
#ifdef POLLWATCH_TEST_XSERVER
  ::testing::AddGlobalTestEnvironment(new XServerEnvironment);  // gtest owns it
#endif
  const int result = RUN_ALL_TESTS();
  // What a failed test could not end, it leaves to no other.
  for (const std::string& left : EndLeftovers(std::chrono::milliseconds(500))) {
    std::fprintf(stderr, "left running by the tests, now killed: %s\n", left.c_str());
  }
  return result;
}

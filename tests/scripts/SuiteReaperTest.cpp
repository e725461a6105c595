#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>

#include "CaseTable.h"
#include "ChildProcess.h"
#include "TempDir.h"

namespace {

struct ReaperCase {
  const char* name;
  // The suite's command; it writes the PID of what it leaves to $1.
  const char* suite;
  int code;
  bool leaves;
};

using casetable::operator<<;

class SuiteReaperTest : public ::testing::TestWithParam<ReaperCase> {};

// Whatever the suite leaves running, in a session of its own or orphaned
// twice over, is listed, killed, and fails a run that passed; a suite that
// leaves nothing keeps its own code.
TEST_P(SuiteReaperTest, WhatOutlivesTheSuiteIsListedAndEnded) {
  const ReaperCase& c = GetParam();
  const TempDir dir;
  const auto left = dir.Path() / "left";
  ChildProcess reaper({SUITE_REAPER_PATH, "bash", "-c", c.suite, "suite", left.string()}, "/dev/null",
                      dir.Path() / "err");
  const std::optional<int> status = reaper.WaitFor(std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), c.code) << ReadFile(dir.Path() / "err");
  const std::string err = ReadFile(dir.Path() / "err");
  if (!c.leaves) {
    EXPECT_EQ(err, "");
    return;
  }
  std::istringstream pids(ReadFile(left));
  int count = 0;
  for (pid_t pid = 0; pids >> pid; ++count) {
    EXPECT_NE(err.find(std::to_string(pid) + " ("), std::string::npos) << err;
    EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << pid << " runs on";
  }
  EXPECT_GT(count, 0);
  EXPECT_NE(err.find("sleep 1000"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Suites, SuiteReaperTest,
    ::testing::Values(
        ReaperCase{"nothing_left", "exit 0", 0, false}, ReaperCase{"nothing_left_failed", "exit 3", 3, false},
        ReaperCase{"own_session", "setsid sleep 1000 & echo $! >\"$1\"", 1, true},
        ReaperCase{"orphaned_twice",
                   "(bash -c 'sleep 1000 & echo $! >>\"$1\"; sleep 1000' x \"$1\" &) ; sleep 0.2", 1, true},
        ReaperCase{"failed_and_left", "sleep 1000 & echo $! >\"$1\"; exit 5", 5, true},
        ReaperCase{"ignores_sigterm", "bash -c 'trap \"\" TERM; exec sleep 1000' & echo $! >\"$1\"", 1,
                   true}),
    CaseName());

}  // namespace

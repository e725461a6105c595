#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/CaseTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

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

// The reaper forwards a SIGTERM to its suite only while the suite's number
// is the suite's: once the suite has been reaped (the reaper still giving
// what it left its grace), a bystander that was given the number, in a PID
// namespace where the next number can be chosen, is left be.
TEST(SuiteReaperSignals, NeverReachANumberTheSuiteNoLongerHas) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root, for a PID namespace whose next number it chooses";
  }
  const TempDir dir;
  const auto script = dir.Write("bystander", R"sh(set -u
reaper=$1 dir=$2
"$reaper" bash -c 'echo $$ >"$1/suite"; setsid sleep 1000 </dev/null >/dev/null 2>&1 & exit 0' x "$dir" 2>/dev/null &
rpid=$!
# Its end and its reap: kill -0 answers for a zombie too.
for _ in $(seq 500); do
  [ -s "$dir/suite" ] && ! kill -0 "$(cat "$dir/suite")" 2>/dev/null && break
  sleep 0.01
done
spid=$(cat "$dir/suite")
if kill -0 "$spid" 2>/dev/null; then echo "the suite was never reaped"; exit 2; fi
echo $((spid - 1)) >/proc/sys/kernel/ns_last_pid
sleep 1000 &
by=$!
if [ "$by" != "$spid" ]; then echo "the bystander is $by, not $spid"; exit 3; fi
kill -TERM "$rpid"
sleep 0.5
if ! kill -0 "$by" 2>/dev/null; then wait "$by"; echo "the bystander was ended: $?"; exit 1; fi
kill "$by"
wait "$rpid"
echo survived
)sh");
  ChildProcess run({"unshare", "--pid", "--fork", "--mount-proc", "bash", script.string(), SUITE_REAPER_PATH,
                    dir.Path().string()},
                   dir.Path() / "out", dir.Path() / "err");
  const std::optional<int> status = run.WaitFor(std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(ReadFile(dir.Path() / "out"), "survived\n") << ReadFile(dir.Path() / "err");
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace

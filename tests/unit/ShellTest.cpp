#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/system/Shell.h"
#include "tests/support/ProcFs.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

// With -1 and WNOHANG, waitpid fails with ECHILD when this process has no child at all. A result
// of 0 means that one still runs, and a positive one that a child had ended unreaped. The call
// reaps that child itself, so asking twice can give two answers.
bool HasChildren() {
  errno = 0;
  return !(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

TEST(ShellTest, ReadsALargeOutputWhole) {
  const TempDir dir;
  std::string data(std::size_t{1024} * 1024, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    // The pattern repeats every 251 bytes, out of step with buffer sizes such as 4096, so a block
    // that is lost, doubled or swapped shows up in the comparison.
    data[i] = static_cast<char>((i * 7919) % 251);  // NULs and every other byte
  }
  const auto file = dir.Write("data", data);
  Shell shell;
  shell.Execute("cat", file.string());
  EXPECT_TRUE(shell.Succeeded());
  EXPECT_EQ(shell.Result().size(), data.size());
  // A mismatch here prints only true or false; EXPECT_EQ would print both megabytes.
  EXPECT_TRUE(shell.Result() == data);
}

TEST(ShellTest, ParameterReachesTheCommandAsOneArgumentAndRunsNothing) {
  const TempDir dir;
  const auto marker = dir.Path() / "ran";
  // The script prints the number of its arguments and then the first one, so "1|" at the front of
  // the result proves that the parameter was not split up.
  const auto script = dir.Write("args", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\"\n", true);
  const std::string m = marker.string();
  // If a shell parsed this text, any of the substitutions, separators or redirections could create
  // the marker, while the globs, quotes, backslash and braces would change what the script prints.
  const std::string parameter = "$(touch " + m + ") `touch " + m + "` ; touch " + m + " | touch " + m +
                                " && touch " + m + " > " + m + " * ? ~ ' \" \\ \n\t{a,b} !! #";
  Shell shell;
  shell.Execute(script.string(), parameter);
  EXPECT_TRUE(shell.Succeeded());
  EXPECT_EQ(shell.Result(), "1|" + parameter);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ShellTest, TellsHowTheRunEnded) {
  const TempDir dir;
  const auto noisy = dir.Write("noisy", "#!/bin/sh\necho out; echo err >&2; exit 3\n", true);
  const auto killed = dir.Write("killed", "#!/bin/sh\necho partial; kill -KILL $$\n", true);
  struct Case {
    const char* name;
    std::string command;
    std::string parameter;
    bool succeeded;
    bool ran;  // had its say, whatever it said
    std::optional<int> status;
    std::string result;
    bool keepErrors = false;
    bool limited = false;
  };
  const Case cases[] = {
      {"exit 0", "echo", "hello", true, true, 0, "hello\n"},
      {"non-zero exit, stderr left out", noisy.string(), "", false, true, 3, "out\n"},
      {"stderr kept, in the order written", noisy.string(), "", false, true, 3, "out\nerr\n", true},
      {"stderr kept, within a time limit", noisy.string(), "", false, true, 3, "out\nerr\n", true, true},
      {"ended by a signal", killed.string(), "", false, false, std::nullopt, "partial\n"},
      {"no such command", "pollwatch-no-such-command", "x", false, false, std::nullopt, ""},
      {"no such command, stderr kept", "pollwatch-no-such-command", "x", false, false, std::nullopt, "",
       true},
      {"empty command", "", "x", false, false, std::nullopt, ""},
      {"stdin is empty, not ours", "cat", "-", true, true, 0, ""},
      {"NUL in the parameter runs nothing", "echo", std::string("a\0b", 3), false, false, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell;
    if (c.keepErrors) {
      shell.KeepErrorOutput();
    }
    if (c.limited) {
      shell.SetTimeLimit(std::chrono::seconds(5));
    }
    shell.Execute(c.command, c.parameter);
    EXPECT_EQ(shell.Succeeded(), c.succeeded);
    EXPECT_EQ(shell.Ran(), c.ran);
    EXPECT_EQ(shell.ExitStatus(), c.status);
    EXPECT_EQ(shell.Result(), c.result);
  }
}

// With a time limit, the one wait for the output and the command's end
// ends every way a command can misbehave, and a command that behaves is
// read whole, however much it writes.
TEST(ShellTest, ATimeLimitEndsEveryWayACommandCanHang) {
  const TempDir dir;
  const struct {
    const char* name;
    const char* script;
    bool succeeded;
    std::size_t bytes;  // of output, where it succeeded
  } cases[] = {
      {"hangs, and a child of its holds the output", "sleep 100 &\nwait\n", false, 0},
      {"ends, and a child of its holds the output", "printf partial\nsleep 100 &\n", false, 0},
      {"closes its output and stays", "printf partial\nexec >&-\nsleep 100\n", false, 0},
      {"floods its output for ever", "exec yes flood\n", false, 0},
      {"writes more than a pipe holds, then ends", "head -c 1048576 /dev/zero\n", true, 1048576},
      {"writes, pauses, and writes again", "printf first\nsleep 0.2\nprintf second\n", true, 11},
      {"writes at its end, as ps does", "sleep 0.2\nprintf '  PID\\n    1\\n'\n", true, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto script =
        dir.Write(std::string("case") + std::to_string(&c - cases), std::string("#!/bin/sh\n") + c.script,
                  /*executable=*/true);
    Shell shell;
    shell.SetTimeLimit(std::chrono::milliseconds(1500));
    shell.Execute(script.string(), "");
    EXPECT_EQ(shell.Succeeded(), c.succeeded);
    EXPECT_EQ(shell.Ran(), c.succeeded) << "a command the limit ended had no say";
    if (c.succeeded) {
      EXPECT_EQ(shell.Result().size(), c.bytes);
    }
    EXPECT_FALSE(HasChildren()) << "a command, or what it started, was left unreaped";
  }
}

// The command starts with the default dispositions and an empty mask,
// whatever we ignore or block ourselves: a ps that inherited an ignored
// SIGPIPE, or a blocked SIGTERM, would behave unlike any other.
TEST(ShellTest, TheCommandStartsWithDefaultSignalsAndAnEmptyMask) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction savedPipe {};
  struct sigaction savedInt {};
  ::sigaction(SIGPIPE, &ignore, &savedPipe);
  ::sigaction(SIGINT, &ignore, &savedInt);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGUSR1);
  sigset_t savedMask;
  ::pthread_sigmask(SIG_BLOCK, &blocked, &savedMask);
  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "with a time limit" : "without");
    Shell shell;
    if (limited) {
      shell.SetTimeLimit(std::chrono::seconds(5));
    }
    shell.Execute("cat", "/proc/self/status");
    ASSERT_TRUE(shell.Succeeded());
    std::istringstream status(shell.Result());
    for (std::string line; std::getline(status, line);) {
      // The standard signals: posix_spawn, where it starts the command,
      // leaves the C library's own two (32 and 33) ignored, by design.
      if (line.starts_with("SigIgn:") || line.starts_with("SigBlk:")) {
        // The seven characters of the label are skipped and the rest is read as hexadecimal, where
        // bit n-1 stands for signal n: an ignored SIGPIPE, 13, would show as 0x1000. The mask
        // keeps bits 0 to 30, which are signals 1 to 31.
        EXPECT_EQ(std::stoull(line.substr(7), nullptr, 16) & 0x7FFFFFFFULL, 0U) << line;
      }
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
  ::sigaction(SIGINT, &savedInt, nullptr);
  ::sigaction(SIGPIPE, &savedPipe, nullptr);
}

// A setting reaches the command alone, in place of the inherited value; the
// rest of our environment goes along as it is, and ours is left alone.
TEST(ShellTest, EnvironmentSettingsReachTheCommandOnly) {
  const ScopedEnv inherited("POLLWATCH_TEST_INHERITED", "kept");
  const ScopedEnv replaced("POLLWATCH_TEST_SET", "ours");
  // This name begins with the name that is set below, so replacing by prefix instead of by the
  // whole name would lose it.
  const ScopedEnv prefix("POLLWATCH_TEST_SET_NOT", "prefix only");
  Shell shell;
  shell.SetEnvironment("POLLWATCH_TEST_SET", "theirs = with spaces");
  // With -0 each entry ends in a NUL, so a value that holds spaces or line ends still reads back
  // as one entry.
  shell.Execute("env", "-0");
  ASSERT_TRUE(shell.Succeeded());
  std::vector<std::string> entries;
  std::istringstream listing(shell.Result());
  for (std::string entry; std::getline(listing, entry, '\0');) {
    if (entry.starts_with("POLLWATCH_TEST_")) {
      entries.push_back(entry);
    }
  }
  // The order of an environment is not fixed. Sorted, "_SET=" comes before "_SET_NOT" because '='
  // is a lower byte than '_'.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"POLLWATCH_TEST_INHERITED=kept",
                                               "POLLWATCH_TEST_SET=theirs = with spaces",
                                               "POLLWATCH_TEST_SET_NOT=prefix only"}));
  EXPECT_STREQ(std::getenv("POLLWATCH_TEST_SET"), "ours");
}

// A setting that no environment entry can carry would reach the command as
// something else: nothing runs.
TEST(ShellTest, ASettingThatCannotBeWrittenRunsNothing) {
  const TempDir dir;
  const auto marker = dir.Path() / "ran";
  // An entry is the name, '=' and the value, ended by a NUL. The name "A=B" with the value "x"
  // would arrive as A set to "B=x", and a NUL in either part would cut the entry short.
  const std::pair<std::string, std::string> settings[] = {
      {"", "x"}, {"A=B", "x"}, {std::string("A\0B", 3), "x"}, {"A", std::string("x\0y", 3)}};
  for (const auto& [name, value] : settings) {
    SCOPED_TRACE(name + "=" + value);
    Shell shell;
    shell.SetEnvironment(name, value);
    shell.Execute("touch", marker.string());
    EXPECT_FALSE(shell.Succeeded());
    EXPECT_FALSE(std::filesystem::exists(marker));
  }
}

// A failed run must also clear the result of the run before it, or "one\n" would pass for the
// output of a command that never started.
TEST(ShellTest, ARunnerCanBeUsedAgain) {
  Shell shell;
  shell.Execute("echo", "one");
  shell.Execute("pollwatch-no-such-command", "");
  EXPECT_FALSE(shell.Succeeded());
  EXPECT_EQ(shell.Result(), "");
}

TEST(ShellTest, ManyRunsLeaveNoDescriptorAndNoChild) {
  // A child left by an earlier test would otherwise make the last check fail for a reason that is
  // not in this loop.
  ASSERT_FALSE(HasChildren());
  const int before = OpenDescriptors(::getpid());
  for (int i = 0; i < 1000; ++i) {
    Shell shell;
    // Runs that succeed and runs whose command does not exist take turns, so a leak in either kind
    // adds up over 500 rounds.
    shell.Execute(i % 2 == 0 ? "true" : "pollwatch-no-such-command", "x");
  }
  EXPECT_EQ(OpenDescriptors(::getpid()), before);
  EXPECT_FALSE(HasChildren());
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/CaseTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// debootstrap's stand-in, first on PATH: a root with just what the script
// and the command need (bash, env, sleep and their libraries), made in a
// moment, and while it makes it, a bind of /dev below the root as the real
// one binds /proc and /sys, held for as long as the case asks; before the
// bind, for MAKING_UNBOUND_SECONDS where set, a stretch with nothing
// mounted, as the real one has while it unpacks.
constexpr const char* kFakeDebootstrap = R"(#!/bin/bash
set -e
root=${@: -2:1}
mkdir -p "$root"/etc "$root"/proc "$root"/root "$root"/dev
echo 13.0 >"$root/etc/debian_version"
for program in /usr/bin/bash /usr/bin/env /usr/bin/sleep; do
  cp --parents "$program" "$root"
  for library in $(ldd "$program" | grep -o '/[^ ]*'); do
    cp --parents -L "$library" "$root"
  done
done
if [ -n "$MAKING_UNBOUND_SECONDS" ]; then
  touch "$MAKING_MARK"
  sleep "$MAKING_UNBOUND_SECONDS"
fi
mount --bind /dev "$root/dev"
touch "$MAKING_MARK"
sleep "$MAKING_SECONDS"
umount "$root/dev"
)";

// The command run in the system: a process that forks all the time, so
// that a take-down racing it must end what starts during it too. It marks
// its start in the system's /root/running, and every process of its
// carries token on its command line: seen from outside a mount namespace
// that has gone, a process's root no longer names the system's folder, but
// its command line still says whose it is.
std::string Forking(const std::string& token) {
  return "echo $$ >/root/running; while :; do sleep 1000." + token + " & sleep 0.01; done";
}

// The command that runs where a compositor's XWayland would: it takes an
// X display's lock in its own /tmp as an X server does, first, so that a
// /tmp shared with the machine shows there whatever else holds; finds
// none of the machine's files in its /tmp (canary, there); and is in a
// network namespace that is not the machine's (which the system names at
// /run/pollwatch-host-net), so that no abstract socket is shared either.
// Bash's own tests only: the stand-in system has no other program.
std::string TakingTheDisplay(const std::filesystem::path& canary, const std::string& lock) {
  return "echo $$ >'" + lock + "'; [ ! -e '" + canary.string() +
         "' ] && ! [ /proc/self/ns/net -ef /run/pollwatch-host-net ] && " +
         "[ -e /run/pollwatch-host-net ] && [ -d /root/pollwatch/scripts ]";
}

// The processes whose command line carries token.
std::vector<std::string> Carrying(const std::string& token) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos &&
        ReadFile(entry.path() / "cmdline").find(token) != std::string::npos) {
      found.push_back(name);
    }
  }
  return found;
}

struct TakeDownCase {
  const char* name;
  // How the script is ended, once it is at the stage below; none: the
  // command ends by itself, having checked that the machine's /tmp and
  // network are none of its system's.
  std::vector<int> signals;
  bool whileMaking;
  int status;  // the script's exit code, or -signal
};

using casetable::operator<<;

class Debian13TakeDownTest : public ::testing::TestWithParam<TakeDownCase> {
 protected:
  static std::filesystem::path Resolved(const std::filesystem::path& path) {
    std::error_code failed;
    std::filesystem::path resolved = std::filesystem::canonical(path, failed);
    return failed ? path : resolved;
  }
  // The mount points of this machine's table at or below the folder.
  static std::vector<std::string> MountedAtOrBelow(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::istringstream table(ReadFile("/proc/self/mountinfo"));
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string id, parent, device, source, point;
      fields >> id >> parent >> device >> source >> point;
      if (point == folder.string() || point.starts_with(folder.string() + "/")) {
        found.push_back(point);
      }
    }
    return found;
  }
  // The processes whose root is the folder or below it.
  static std::vector<std::string> RootedAtOrBelow(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) {
        continue;
      }
      std::error_code failed;
      const std::string root = std::filesystem::read_symlink(entry.path() / "root", failed).string();
      // A root removed from under its process reads "PATH (deleted)".
      if (!failed && (root == folder.string() || root.starts_with(folder.string() + "/") ||
                      root.starts_with(folder.string() + " (deleted)"))) {
        found.push_back(name);
      }
    }
    return found;
  }
  static std::vector<std::string> DevEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string DeviceAndInode(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      return "missing";
    }
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  [[nodiscard]] std::filesystem::path SystemRoot() const {
    const std::string out = ReadFile(dir_.Path() / "out");
    const std::string said = "Making Debian 13 in ";
    const auto at = out.find(said);
    if (at == std::string::npos) {
      return {};
    }
    return out.substr(at + said.size(), out.find('\n', at) - at - said.size());
  }

  // debootstrap's stand-in first on PATH, with what it reads, binding
  // /dev below the root for makingSeconds; the folder everybody's, as /tmp
  // is, since the command in the system writes here.
  void UseTheStandIn(const std::string& makingSeconds) {
    ::chmod(dir_.Path().c_str(), 0755);
    const auto bin = dir_.Path() / "bin";
    std::filesystem::create_directories(bin);
    dir_.Write("bin/debootstrap", kFakeDebootstrap, /*executable=*/true);
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"PATH", bin.string() + ":" + InheritedPath()},
                                                          {"DEBIAN_MIRROR", "file:///no-mirror"},
                                                          {"MAKING_MARK", (dir_.Path() / "making").string()},
                                                          {"MAKING_SECONDS", makingSeconds}}) {
      env_.push_back(std::make_unique<ScopedEnv>(name, value));
    }
  }

  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;  // goes first
};

TEST_P(Debian13TakeDownTest, LeavesNothingRunningNothingMountedAndTheMachinesFoldersAsTheyWere) {
  const TakeDownCase& c = GetParam();
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: the script makes namespaces, mounts and a chroot";
  }
  // This test's own, and no other's on the machine: its process's number.
  const std::string token = std::to_string(::getpid()) + "5";
  UseTheStandIn(c.whileMaking ? "1000" : "0");
  // The machine's own, as they were: a canary in /tmp, /dev's entries.
  const TempDir canary;
  canary.Write("canary", "still here");
  const std::vector<std::string> devBefore = DevEntries();
  const std::string tmpBefore = DeviceAndInode("/tmp");
  // A display no X server of the machine's takes: this test's own number.
  const std::filesystem::path xlock = "/tmp/.X" + std::to_string(5000 + ::getpid() % 4000) + "-lock";
  ASSERT_FALSE(std::filesystem::exists(xlock));

  std::vector<std::string> argv{"bash", SOURCE_DIR "/scripts/debian13"};
  if (c.signals.empty()) {
    argv.insert(argv.end(), {"bash", "-c", TakingTheDisplay(canary.Path() / "canary", xlock.string())});
  } else {
    argv.insert(argv.end(), {"bash", "-c", Forking(token)});
  }
  // In a group of its own, which a terminal's Ctrl+C reaches whole.
  ChildProcess script(argv, dir_.Path() / "out", dir_.Path() / "err", -1, /*ownGroup=*/true);
  if (!c.signals.empty()) {
    const auto stage = [&] {
      return c.whileMaking ? dir_.Path() / "making" : SystemRoot() / "root" / "running";
    };
    ASSERT_TRUE(
        WaitUntil([&] { return !SystemRoot().empty() && std::filesystem::exists(stage()); }, seconds(60)))
        << ReadFile(dir_.Path() / "err");
    // Under way: the forks pile up, or the bind below the root stands.
    std::this_thread::sleep_for(milliseconds(300));
    for (const int signal : c.signals) {
      ::kill(c.signals.size() > 1 || signal == SIGINT ? -script.Pid() : script.Pid(), signal);
      std::this_thread::sleep_for(milliseconds(50));
    }
  }
  const std::optional<int> status = script.WaitFor(seconds(60));
  ASSERT_TRUE(status.has_value()) << "the script did not end";
  EXPECT_EQ(WIFEXITED(*status) ? WEXITSTATUS(*status) : -WTERMSIG(*status), c.status)
      << ReadFile(dir_.Path() / "err");

  const std::filesystem::path root = Resolved(SystemRoot());
  ASSERT_FALSE(root.empty()) << ReadFile(dir_.Path() / "out") << ReadFile(dir_.Path() / "err");
  // The kernel ends a PID namespace's processes as its first one goes; a
  // moment for the last of them to be reaped.
  std::vector<std::string> left;
  WaitUntil([&] { return (left = RootedAtOrBelow(root)).empty(); }, seconds(5));
  EXPECT_TRUE(left.empty()) << left.size() << " processes run on in the system";
  WaitUntil([&] { return (left = Carrying(token)).empty(); }, seconds(5));
  EXPECT_TRUE(left.empty()) << left.size() << " of the command's processes run on";
  EXPECT_TRUE(MountedAtOrBelow(root).empty()) << "a bind outlived the script";
  if (c.status == -SIGKILL) {
    // Nothing could remove it then; the next run does, and says so.
    EXPECT_TRUE(std::filesystem::exists(root / "etc"));
    const ScopedEnv quickly("MAKING_SECONDS", "0");
    ChildProcess next({"bash", SOURCE_DIR "/scripts/debian13", "bash", "-c", "true"},
                      dir_.Path() / "next.out", dir_.Path() / "next.err");
    const std::optional<int> nextStatus = next.WaitFor(seconds(60));
    EXPECT_TRUE(nextStatus && WIFEXITED(*nextStatus) && WEXITSTATUS(*nextStatus) == 0)
        << ReadFile(dir_.Path() / "next.err");
    EXPECT_NE(
        ReadFile(dir_.Path() / "next.out").find("Removing " + root.string() + ", left by an earlier run"),
        std::string::npos)
        << ReadFile(dir_.Path() / "next.out");
    EXPECT_FALSE(std::filesystem::exists(root)) << "the next run left the killed run's folder";
    EXPECT_FALSE(std::filesystem::exists(root.string() + ".log"));
  } else {
    EXPECT_FALSE(std::filesystem::exists(root)) << "the system's folder was left";
  }

  EXPECT_EQ(ReadFile(canary.Path() / "canary"), "still here");
  EXPECT_FALSE(std::filesystem::exists(xlock)) << "the system's X lock landed in the machine's /tmp";
  EXPECT_EQ(DeviceAndInode("/tmp"), tmpBefore);
  EXPECT_EQ(DevEntries(), devBefore);
  struct stat null {};
  EXPECT_TRUE(::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode));
}

// A run started while another makes its system leaves that system's
// folder alone, though nothing is mounted there yet and no process has its
// root there: the other run holds it.
TEST_F(Debian13TakeDownTest, ASecondRunLeavesTheFirstsFolderAlone) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: the script makes namespaces, mounts and a chroot";
  }
  UseTheStandIn("0");
  ChildProcess first(
      {"env", "MAKING_UNBOUND_SECONDS=1000", "bash", SOURCE_DIR "/scripts/debian13", "bash", "-c", "true"},
      dir_.Path() / "out", dir_.Path() / "err", -1, /*ownGroup=*/true);
  ASSERT_TRUE(WaitUntil(
      [&] { return !SystemRoot().empty() && std::filesystem::exists(dir_.Path() / "making"); }, seconds(60)))
      << ReadFile(dir_.Path() / "err");
  const std::filesystem::path root = Resolved(SystemRoot());
  ChildProcess second({"bash", SOURCE_DIR "/scripts/debian13", "bash", "-c", "true"},
                      dir_.Path() / "second.out", dir_.Path() / "second.err");
  const std::optional<int> status = second.WaitFor(seconds(60));
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << ReadFile(dir_.Path() / "second.err");
  EXPECT_EQ(ReadFile(dir_.Path() / "second.out").find("Removing " + root.string()), std::string::npos)
      << ReadFile(dir_.Path() / "second.out");
  EXPECT_TRUE(std::filesystem::exists(root / "etc")) << "the second run took the first's system";
  ::kill(-first.Pid(), SIGINT);
  const std::optional<int> firstStatus = first.WaitFor(seconds(60));
  ASSERT_TRUE(firstStatus.has_value()) << "the first run did not end";
  EXPECT_FALSE(std::filesystem::exists(root)) << "the first run's folder was left";
}

INSTANTIATE_TEST_SUITE_P(Ends, Debian13TakeDownTest,
                         ::testing::Values(TakeDownCase{"command_ends", {}, false, 0},
                                           TakeDownCase{"ctrl_c", {SIGINT}, false, 130},
                                           TakeDownCase{"ctrl_c_twice", {SIGINT, SIGINT}, false, 130},
                                           TakeDownCase{"sigterm", {SIGTERM}, false, 143},
                                           TakeDownCase{"sigkill", {SIGKILL}, false, -SIGKILL},
                                           TakeDownCase{"ctrl_c_while_making", {SIGINT}, true, 130},
                                           TakeDownCase{"sigkill_while_making", {SIGKILL}, true, -SIGKILL}),
                         CaseName());

}  // namespace

// pollwatch-launch under a headless sway: natively, where the clipboard is
// the one thing to hand off through and must be given back as it was, and
// through XWayland, where it is never touched.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/App.h"
#include "framework/clipboard/Clipboard.h"
#include "framework/clipboard/wayland/WaylandSelectionSource.h"
#include "framework/system/ExitStatus.h"
#include "handoff/HandOff.h"
#include "keep/KeeperRule.h"
#include "launch/LaunchBounds.h"
#include "launch/LaunchEnding.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogReceiver.h"
#include "tests/support/ProcFs.h"
#include "tests/support/Reachable.h"
#include "tests/support/Recipe.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Session.h"
#include "tests/support/SwaySession.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaylandOwner.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kLaunchWait = LaunchBounds::kLaunch + seconds(1);

// The exit code, or EndedBy the signal that ended it: a launch a signal
// ends must die of it, as a caller's shell tells an interrupted command
// from one that exits 128 + N by itself.
constexpr int EndedBy(int signal) { return -signal; }
int Code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : EndedBy(WTERMSIG(status)); }

class WaylandLauncherTest : public ::testing::Test {
 public:
  WaylandLauncherTest() { EXPECT_EQ(::chown(dir_.Path().c_str(), sway_.Uid(), sway_.Gid()), 0); }

  // What runs in the session, as its user, with WAYLAND_DISPLAY alone (or
  // with XWayland's DISPLAY too). The toolkit's Wayland plugin keeps
  // caches for good: the full stack lets the suppression find them.
  [[nodiscard]] std::vector<std::string> Prefix(bool withX = false,
                                                std::vector<std::string> extra = {}) const {
    extra.emplace_back("ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_leaks=1");
    return sway_.Prefix(withX, extra);
  }
  [[nodiscard]] std::vector<std::string> In(const std::vector<std::string>& argv, bool withX = false) const {
    std::vector<std::string> full = Prefix(withX);
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
  }
  // The clipboard's types, one a line; empty when nothing is copied.
  [[nodiscard]] std::string Types() const {
    return RunCommand(In({"timeout", "5", "wl-paste", "--list-types"}));
  }
  [[nodiscard]] std::string Paste(const std::string& type) const {
    return RunCommand(In({"timeout", "5", "wl-paste", "-n", "-t", type}));
  }
  // Within 2 s the clipboard holds the user's text again, and no type of
  // it the pair.
  [[nodiscard]] bool TheUsersTextIsBack() const {
    return WaitUntil(
        [&] {
          return Paste("text/plain") == "the user's own text" &&
                 Types().find(HandOff::kType) == std::string::npos;
        },
        seconds(2));
  }
  // wl-copy owns the clipboard with text, until something else is copied.
  std::unique_ptr<ChildProcess> Copy(const std::string& text) {
    auto copy = std::make_unique<ChildProcess>(In({"wl-copy", "--foreground", "--", text}));
    EXPECT_TRUE(WaitUntil([&] { return Paste("text/plain") == text; }, seconds(10)));
    return copy;
  }
  std::vector<std::unique_ptr<Session>> Sessions(int count, bool withX = false) {
    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i < count; ++i) {
      sessions.push_back(std::make_unique<Session>(POLLWATCH_PATH));
      sessions.back()->RunBehind(Prefix(withX), sway_.Uid(), sway_.Gid());
      sessions.back()->StartWatched();
      sessions.back()->StartTarget();
    }
    return sessions;
  }
  std::unique_ptr<ChildProcess> StartLauncher(Session& session, const std::vector<std::string>& prefix = {},
                                              bool withX = false) {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {Reachable(LAUNCH_PATH).string(), session.WatchedPid(), session.TargetPid()});
    const std::string name = std::to_string(launched_++);
    return std::make_unique<ChildProcess>(In(argv, withX), dir_.Path() / ("out" + name),
                                          dir_.Path() / ("err" + name));
  }
  // The same launch run by root in the session's environment as sudo -E
  // leaves it, with these changes (a program of the user's run with sudo).
  std::unique_ptr<ChildProcess> StartLauncherAsRoot(Session& session,
                                                    const std::vector<std::string>& changes) {
    std::vector<std::string> argv{"env", "-i", "PATH=" + std::string(std::getenv("PATH")), "HOME=/root"};
    for (const char* inherited : {"LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(inherited)) {
        argv.push_back(std::string(inherited) + "=" + value);
      }
    }
    argv.insert(argv.end(), changes.begin(), changes.end());
    argv.insert(argv.end(), {LAUNCH_PATH, session.WatchedPid(), session.TargetPid()});
    const std::string name = std::to_string(launched_++);
    return std::make_unique<ChildProcess>(argv, dir_.Path() / ("out" + name), dir_.Path() / ("err" + name));
  }
  [[nodiscard]] std::string Err(int launch) const {
    return ReadFile(dir_.Path() / ("err" + std::to_string(launch)));
  }
  // A launch's line says one of these, none of them empty; a 0 says
  // nothing.
  static void ExpectSaid(int status, const std::string& err, const std::vector<std::string>& says) {
    if (status == 0) {
      EXPECT_EQ(err, "");
      return;
    }
    ASSERT_FALSE(says.empty());
    EXPECT_TRUE(std::ranges::any_of(says, [&](const std::string& words) {
      return !words.empty() && err.find(words) != std::string::npos;
    })) << err;
  }
  // The launch's exit code, once it ended within its bound.
  std::optional<int> Finish(ChildProcess& launcher) {
    const std::optional<int> status = launcher.WaitFor(kLaunchWait);
    return status ? std::optional<int>(Code(*status)) : std::nullopt;
  }
  // A folder first on PATH holding this script as pollwatch, while the
  // object lives.
  [[nodiscard]] std::unique_ptr<ScopedEnv> PollwatchFirst(const std::string& script) const {
    const auto folder = dir_.Path() / ("bin" + std::to_string(launched_));
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    const auto pollwatch = dir_.Write(folder.filename().string() + "/pollwatch", script, /*executable=*/true);
    ::chmod(pollwatch.c_str(), 0755);  // the session's user runs it
    return std::make_unique<ScopedEnv>("PATH", folder.string() + ":" + InheritedPath());
  }

  ChildSweep sweep_;
  SwaySession sway_;
  TempDir dir_;
  int launched_ = 0;
  std::unique_ptr<ChildProcess> owner_;
  std::unique_ptr<ChildProcess> manager_;
  ScopedEnv path_{"PATH", Reachable(POLLWATCH_PATH).parent_path().string() + ":" + InheritedPath()};
};

// What the clipboard held before the launch is what it holds afterwards,
// every type byte for byte, served by a keeper that is no watchdog.
TEST_F(WaylandLauncherTest, TheClipboardComesBackWithEveryTypeByteForByte) {
  const std::string nineMiB(std::size_t{9} << 20U, 'x');
  const struct {
    const char* name;
    ClipboardContents before;  // empty: nothing copied
  } rows[] = {
      {"an image alone", {{"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}}},
      {"rich text with its plain text", {{"text/html", "<b>bold</b>"}, {"text/plain;charset=utf-8", "bold"}}},
      {"9 MiB of text", {{"text/plain;charset=utf-8", nineMiB}}},
      {"a password, marked as one",
       {{"text/plain;charset=utf-8", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}}},
      {"nothing", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    owner_.reset();
    if (!row.before.empty()) {
      const auto ready = dir_.Path() / "owner.ready";
      std::filesystem::remove(ready);
      owner_ = std::make_unique<ChildProcess>(In(WaylandOwnerArgv(row.before, dir_.Path(), ready)));
      ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(ready); }, seconds(10)));
    } else {
      RunCommand(In({"wl-copy", "--clear"}));
    }
    const std::string types = Types();
    auto sessions = Sessions(1);
    const auto launcher = StartLauncher(*sessions.front());
    EXPECT_EQ(Finish(*launcher), 0) << Err(launched_ - 1);
    EXPECT_EQ(Err(launched_ - 1), "");
    EXPECT_TRUE(WaitUntil([&] { return Types() == types; }, seconds(5))) << Types();
    for (const ClipboardContents::Entry& entry : row.before) {
      EXPECT_TRUE(Paste(entry.type) == *entry.bytes) << entry.type << " is not given back as it was";
    }
    // Left behind by the launcher, so ours as orphans: a keeper where there
    // is something to keep, named as what it is, not as a watchdog.
    EXPECT_EQ(RunningChildNamed("clipboard-keep") != 0, !row.before.empty());
    EXPECT_EQ(RunningChildNamed("pollwatch-launc"), 0) << "the launcher stays as the keeper";
    if (const pid_t keeper = RunningChildNamed("clipboard-keep"); keeper != 0) {
      // Nothing of its caller's: a session of its own, /, and no
      // descriptor but its connection (the caller's output above all).
      const std::string proc = "/proc/" + std::to_string(keeper);
      EXPECT_EQ(::getsid(keeper), keeper);
      EXPECT_EQ(std::filesystem::read_symlink(proc + "/cwd"), "/");
      std::vector<std::string> held;
      for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd")) {
        held.push_back(std::filesystem::read_symlink(fd.path()).string());
      }
      std::sort(held.begin(), held.end());
      ASSERT_EQ(held.size(), 4U) << ::testing::PrintToString(held);
      EXPECT_EQ(held[0], "/dev/null");
      EXPECT_EQ(held[2], "/dev/null");
      EXPECT_TRUE(held[3].starts_with("socket:")) << held[3];
    }
    if (!row.before.empty()) {
      // A reader that goes away after a few bytes, and one that stops
      // reading, cost the others nothing.
      const std::string& type = row.before.begin()->type;
      RunCommand(In({"sh", "-c", "timeout 5 wl-paste -n -t '" + type + "' | head -c 10 >/dev/null"}));
      const ChildProcess stalled(In({"sh", "-c", "timeout 30 wl-paste -n -t '" + type + "' | sleep 30"}),
                                 "/dev/null", "/dev/null", -1, /*ownGroup=*/true);
      std::this_thread::sleep_for(milliseconds(200));
      EXPECT_TRUE(Paste(type) == *row.before.begin()->bytes) << "a stopped reader held the others up";
      if (row.before.begin()->bytes->size() > (std::size_t{1} << 20U)) {
        // Copied over, the keeper goes, once done with what it was sending:
        // a reader that stopped is given up on in time.
        RunCommand(In({"wl-copy", "--clear"}));
        EXPECT_TRUE(WaitUntil([] { return RunningChildNamed("clipboard-keep") == 0; },
                              WaylandSelectionSource::kStalledAfter + seconds(3)))
            << "the keeper waits on a reader that stopped";
      }
    }
    ExpectEachWatchesItsOwnPair(sessions);
  }
}

// The keeper starts as the README says, whatever started its launcher:
// the default dispositions (a closed reader's SIGPIPE aside) and an empty
// mask, whatever its caller blocked or ignored, and a command line that
// reads as what it is, so that a pattern meant for pollwatch or its
// launches does not take the user's clipboard with it.
TEST_F(WaylandLauncherTest, TheKeeperStartsCleanAndIsNoLaunch) {
  const auto owner = Copy("the user's own text");
  auto sessions = Sessions(1);
  // SIGQUIT, SIGUSR1 and SIGALRM blocked, SIGUSR2 and SIGINT ignored.
  // Debian's python3: the session's user has no other.
  const std::vector<std::string> hostile{
      "/usr/bin/python3", "-c",
      "import os, signal, sys; signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGQUIT, signal.SIGUSR1,"
      " signal.SIGALRM}); signal.signal(signal.SIGUSR2, signal.SIG_IGN); signal.signal(signal.SIGINT,"
      " signal.SIG_IGN); os.execvp(sys.argv[1], sys.argv[1:])"};
  const auto launcher = StartLauncher(*sessions.front(), hostile);
  ASSERT_EQ(Finish(*launcher), 0) << Err(launched_ - 1);
  pid_t keeper = 0;
  ASSERT_TRUE(WaitUntil([&] { return (keeper = RunningChildNamed("clipboard-keep")) != 0; }, seconds(5)));
  const std::string proc = "/proc/" + std::to_string(keeper);
  const std::string status = ReadFile(proc + "/status");
  EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
  // As for any process started plainly in the session, SIGPIPE aside.
  const std::string plain = RunCommand(In({"grep", "^SigIgn", "/proc/self/status"}));
  ASSERT_EQ(plain.size(), std::string("SigIgn:\t0000000000000000\n").size()) << plain;
  const unsigned long long plainIgnored = std::stoull(plain.substr(plain.find('\t') + 1), nullptr, 16);
  const std::size_t at = status.find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(std::stoull(status.substr(at + 8, 16), nullptr, 16), plainIgnored | (1ULL << (SIGPIPE - 1)))
      << status;
  std::string commandLine = ReadFile(proc + "/cmdline");
  std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
  // It says whose launch's clipboard it keeps.
  EXPECT_EQ(commandLine,
            "clipboard-keep " + sessions.front()->WatchedPid() + "," + sessions.front()->TargetPid() + " ");
  EXPECT_EQ(commandLine.find("pollwatch"), std::string::npos);
  const std::string matched = RunCommand({"pgrep", "-f", "pollwatch"});
  EXPECT_EQ(("\n" + matched).find("\n" + std::to_string(keeper) + "\n"), std::string::npos)
      << "pkill -f pollwatch would end the keeper";
  EXPECT_EQ(Paste("text/plain"), "the user's own text");
  ExpectEachWatchesItsOwnPair(sessions);
}

// A clipboard is taken only once all of it has been read: an owner slow
// to answer each type is waited for, all its types at once (forty of
// 500 ms each, read one after another, would run past the launch's
// bound), and one that never answers, or holds more than can be given
// back, is left as it is, with the launch ending 69 and saying why. The
// primary selection is the user's too, and never touched.
TEST_F(WaylandLauncherTest, WhatCannotBeGivenBackIsNotTaken) {
  const auto types = [](int count) {
    ClipboardContents contents;
    for (int i = 0; i < count; ++i) {
      contents.Add("application/x-type-" + std::to_string(i), "content " + std::to_string(i));
    }
    return contents;
  };
  const std::string primary = "the user's selected words";
  const ChildProcess selection(In({"wl-copy", "--primary", "--foreground", "--", primary}));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return RunCommand(In({"timeout", "5", "wl-paste", "--primary", "-n"})) == primary;
      },
      seconds(10)));
  const struct {
    const char* name;
    ClipboardContents before;
    milliseconds delay;  // before each type (or piece) is sent; negative: never
    int pieces;          // each type sent in so many
    int status;
    const char* says;     // a part of what a failure says
    milliseconds within;  // the launch ends within this, the bound it names and a slow machine's margin
  } rows[] = {
      {"25 types, each sent 300 ms late", types(25), milliseconds(300), 1, 0, "", kLaunchWait},
      {"40 types, each sent 500 ms late", types(40), milliseconds(500), 1, 0, "", kLaunchWait},
      // Sending all along: an owner that answers, however long its type
      // takes on a slow machine.
      {"a type sent over 3 s, a piece each 600 ms",
       {{"text/plain;charset=utf-8", "the user's own text, made as it goes"}},
       milliseconds(600),
       5,
       0,
       "",
       kLaunchWait},
      {"an owner that never answers",
       {{"text/plain;charset=utf-8", "the user's own text"}},
       milliseconds(-1),
       1,
       ExitStatus::kUnavailable,
       "did not send text/plain;charset=utf-8 within 2 s",
       seconds(2) + seconds(3)},
      {"more than can be given back",
       {{"image/png", std::string(LaunchBounds::kGiveBackCap + (std::size_t{4} << 20U), 'p')}},
       milliseconds(0),
       1,
       ExitStatus::kUnavailable,
       "more than the 256 MiB",
       kLaunchWait},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto ready = dir_.Path() / "owner.ready";
    std::filesystem::remove(ready);
    owner_ = std::make_unique<ChildProcess>(
        In(SlowWaylandOwnerArgv(row.before, row.delay, dir_.Path(), ready, row.pieces)));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(ready); }, seconds(10)));
    auto sessions = Sessions(1);
    const auto started = std::chrono::steady_clock::now();
    const auto launcher = StartLauncher(*sessions.front());
    EXPECT_EQ(Finish(*launcher), row.status) << Err(launched_ - 1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, row.within);
    EXPECT_NE(Err(launched_ - 1).find(row.says), std::string::npos) << Err(launched_ - 1);
    // The owner still holds it (it ends once something else is copied),
    // or its content came back whole.
    if (row.status != 0) {
      EXPECT_TRUE(owner_->Running()) << "the clipboard was taken from its owner";
    } else {
      // Its end follows its source's cancel, which a busy machine delivers
      // and acts on a moment later.
      EXPECT_TRUE(WaitUntil([&] { return !owner_->Running(); }, seconds(5)))
          << "the clipboard was never taken";
    }
    if (row.status == 0) {
      for (const ClipboardContents::Entry& entry : row.before) {
        EXPECT_EQ(Paste(entry.type), *entry.bytes) << entry.type;
      }
      ExpectEachWatchesItsOwnPair(sessions);
    } else {
      EXPECT_EQ(RunningChildNamed("pollwatch"), 0);
      EXPECT_EQ(RunningChildNamed("clipboard-keep"), 0);
    }
    EXPECT_EQ(RunCommand(In({"timeout", "5", "wl-paste", "--primary", "-n"})), primary);
    RunCommand(In({"wl-copy", "--clear"}));
    EXPECT_TRUE(owner_->WaitFor(seconds(5)).has_value());
  }
}

// What another owner makes of the hand-off is no copy of the user's: a
// manager that copies every type as it comes (wl-clip-persist) serves the
// pair again, and the user's text still comes back; and a copy that can
// be pasted once comes back as its owner sent it, no type of it empty.
TEST_F(WaylandLauncherTest, TheUsersContentComesBackBesideOwnersThatCopyOrServeOnce) {
  const struct {
    const char* name;
    bool manager;
    // The launch's pollwatch starts a second late: the manager's copy of
    // the hand-off is the clipboard's newest for all that time.
    bool latePollwatch;
  } rows[] = {{"a manager that copies every type", true, false},
              {"a manager that copies every type, and a pollwatch that starts late", true, true},
              {"a one-paste copy", false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool manager = row.manager;
    const auto ready = dir_.Path() / "manager.ready";
    std::filesystem::remove(ready);
    if (manager) {
      owner_ = Copy("the user's own text");
      manager_ = std::make_unique<ChildProcess>(In(PersistenceManagerArgv(ready)));
      ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(ready); }, seconds(10)));
      ASSERT_TRUE(WaitUntil([&] { return !owner_->Running(); }, seconds(5))) << "the manager is not at work";
    } else {
      manager_.reset();
      owner_ = std::make_unique<ChildProcess>(In({"wl-copy", "--foreground", "--paste-once", "the secret"}));
      ASSERT_TRUE(WaitUntil([&] { return Types().find("text/plain") != std::string::npos; }, seconds(10)));
    }
    auto sessions = Sessions(1);
    const auto late =
        row.latePollwatch
            ? PollwatchFirst("#!/bin/sh\nsleep 1\nexec '" + Reachable(POLLWATCH_PATH).string() + "' \"$@\"\n")
            : nullptr;
    const auto launcher = StartLauncher(*sessions.front());
    EXPECT_EQ(Finish(*launcher), 0) << Err(launched_ - 1);
    ExpectEachWatchesItsOwnPair(sessions);
    const std::string text = manager ? "the user's own text" : "the secret";
    std::string types;
    EXPECT_TRUE(WaitUntil(
        [&] {
          types = Types();
          return !types.empty() && types.find(HandOff::kType) == std::string::npos;
        },
        seconds(5)))
        << types;
    // Read once the selection has settled: a manager that owns its copy
    // a moment later cancels the source a paste was served from, and the
    // paste comes back empty, however whole what came back is.
    std::string empty;
    bool found = false;
    EXPECT_TRUE(WaitUntil(
        [&] {
          empty.clear();
          found = false;
          std::istringstream listed(types = Types());
          for (std::string type; std::getline(listed, type);) {
            const std::string pasted = Paste(type);
            empty += pasted.empty() ? type + " " : "";
            found = found || pasted == text;
          }
          // The manager's copy is the manager's: what it could not read of
          // the user's, on a busy machine, it serves empty.
          return (manager || empty.empty()) && found;
        },
        seconds(10)))
        << "empty: " << empty << "; types: " << types;
    manager_.reset();
  }
}

// The keeper never ends while it holds what it took back: beside a history
// that serves its stale copy of the hand-off each time it loses the
// clipboard, as many times as the keeper takes the clipboard back, the
// user's content is what the keeper holds after its last retake, and what
// the clipboard holds seconds on.
TEST_F(WaylandLauncherTest, AKeeperHoldsTheUsersContentPastItsLastRetake) {
  const std::string text = "the user's own text";
  owner_ = Copy(text);
  manager_ = std::make_unique<ChildProcess>(In(StaleHandOffManagerArgv(KeeperRule::kRetakes, dir_.Path())));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir_.Path() / "stale.ready"); }, seconds(10)));
  auto sessions = Sessions(1);
  const auto launcher = StartLauncher(*sessions.front());
  ASSERT_EQ(Finish(*launcher), 0) << Err(launched_ - 1);
  ASSERT_TRUE(WaitUntil([&] { return Paste("text/plain") == text; }, seconds(5)));
  dir_.Write("stale.go", "go\n");
  const std::optional<int> managed = manager_->WaitFor(seconds(30));
  ASSERT_TRUE(managed.has_value()) << "the manager's copies were not all taken back";
  EXPECT_TRUE(WIFEXITED(*managed) && WEXITSTATUS(*managed) == 0) << ReadFile(dir_.Path() / "stale.done");
  for (const milliseconds after : {milliseconds(500), milliseconds(2000)}) {
    std::this_thread::sleep_for(after);
    EXPECT_EQ(Paste("text/plain"), text) << after.count() << " ms after the last retake";
  }
  EXPECT_NE(RunningChildNamed("clipboard-keep"), 0) << "no keeper holds the user's content";
  ExpectEachWatchesItsOwnPair(sessions);
}

// Forty launches at once take turns on the one clipboard: each ends 0 with
// its own pair watched, or, where the turns run past its bound, 75 saying
// so and leaving nothing behind; the user's text comes back either way.
TEST_F(WaylandLauncherTest, FortyLaunchesAtOnce) {
  owner_ = Copy("the user's own text");
  std::vector<std::unique_ptr<Session>> sessions = Sessions(40);
  const int first = launched_;
  std::vector<std::unique_ptr<ChildProcess>> launchers;
  for (auto& session : sessions) {
    launchers.push_back(StartLauncher(*session));
  }
  std::vector<std::unique_ptr<Session>> watched;
  for (std::size_t i = 0; i < launchers.size(); ++i) {
    const std::optional<int> status = Finish(*launchers[i]);
    ASSERT_TRUE(status.has_value()) << "a launch outlasted its bound";
    const std::string err = Err(first + static_cast<int>(i));
    if (*status == 0) {
      watched.push_back(std::move(sessions[i]));
    } else {
      EXPECT_EQ(*status, ExitStatus::kTempFail) << err;
      EXPECT_NE(err.find("other launches held the clipboard"), std::string::npos) << err;
    }
  }
  EXPECT_FALSE(watched.empty());
  EXPECT_TRUE(WaitUntil([&] { return Paste("text/plain") == "the user's own text"; }, seconds(5)));
  EXPECT_EQ(Types().find(HandOff::kType), std::string::npos);
  ExpectEachWatchesItsOwnPair(watched);
  std::cout << watched.size() << " of 40 ended 0\n";
}

// Launches that reach one compositor take turns at its clipboard, however
// they reach it: by another spelling of its socket (the full path), or from
// an environment that shares nothing else (no XDG_RUNTIME_DIR and a TMPDIR
// of its own, as a service manager may start a program). A first launch
// whose pollwatch never speaks holds the turn for its word's whole bound;
// the second waits for it, then ends 0 with its own pair, and the user's
// text comes back. Taken at once, the second would take the clipboard from
// under the first and give back the first's hand-off, or nothing.
TEST_F(WaylandLauncherTest, LaunchesOfOneCompositorTakeTurnsHoweverTheyReachIt) {
  const auto temporary = dir_.Path() / "elsewhere";
  std::filesystem::create_directory(temporary);
  ASSERT_EQ(::chown(temporary.c_str(), sway_.Uid(), sway_.Gid()), 0);
  const struct {
    const char* name;
    std::vector<std::string> second;  // how the second launch is started
    bool asRoot = false;              // by root, with these changes to its environment
  } rows[] = {
      {"another spelling", {"env", "WAYLAND_DISPLAY=" + sway_.SocketPath()}},
      {"another environment",
       {"env", "-u", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY=" + sway_.SocketPath(),
        "TMPDIR=" + temporary.string()}},
      {"root in the user's session, with an environment of its own",
       {"WAYLAND_DISPLAY=" + sway_.SocketPath(), "TMPDIR=" + temporary.string()},
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.asRoot && ::geteuid() != 0) {
      continue;  // the launches are all this user's
    }
    owner_ = Copy("the user's own text");
    std::vector<std::unique_ptr<Session>> sessions = Sessions(2);
    const int first = launched_;
    std::unique_ptr<ChildProcess> holding;
    {
      const auto silent = PollwatchFirst("#!/bin/sh\nexec sleep 1005\n");
      holding = StartLauncher(*sessions[0]);
    }
    std::this_thread::sleep_for(milliseconds(500));
    std::unique_ptr<ChildProcess> waiting =
        row.asRoot ? StartLauncherAsRoot(*sessions[1], row.second) : StartLauncher(*sessions[1], row.second);
    // The very lock file, whatever each environment says: the one the
    // first holds is the one the second waits on.
    const auto lockOf = [](pid_t pid) {
      std::error_code failed;
      for (const auto& fd :
           std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed)) {
        const std::string file = std::filesystem::read_symlink(fd.path(), failed).string();
        if (file.ends_with(".lock")) {
          return file;
        }
      }
      return std::string();
    };
    EXPECT_TRUE(WaitUntil([&] { return !lockOf(waiting->Pid()).empty(); }, seconds(5)));
    EXPECT_EQ(lockOf(waiting->Pid()), lockOf(holding->Pid()));
    EXPECT_EQ(Finish(*holding), ExitStatus::kTempFail) << Err(first);
    // Its turn has only just come: it has yet to take the clipboard.
    EXPECT_TRUE(waiting->Running()) << "took its turn while another launch held it";
    EXPECT_EQ(Finish(*waiting), 0) << Err(first + 1);
    EXPECT_TRUE(WaitUntil([&] { return Paste("text/plain") == "the user's own text"; }, seconds(5)));
    EXPECT_EQ(Types().find(HandOff::kType), std::string::npos);
    sessions.erase(sessions.begin());
    ExpectEachWatchesItsOwnPair(sessions);
    RunCommand(In({"wl-copy", "--clear"}));
  }
}

// Two launches at once from environments that share nothing but the
// compositor, four rounds: each ends 0 with its own pair watched, and the
// user's text comes back; so too where both are root's, in the user's
// session (a program run with sudo -E), whose lock is the compositor's
// user's too.
TEST_F(WaylandLauncherTest, LaunchesFromTwoEnvironmentsAtOnceEachEndZero) {
  owner_ = Copy("the user's own text");
  const auto temporary = dir_.Path() / "elsewhere-at-once";
  std::filesystem::create_directory(temporary);
  ASSERT_EQ(::chown(temporary.c_str(), sway_.Uid(), sway_.Gid()), 0);
  const std::filesystem::path socket = sway_.SocketPath();
  const std::vector<std::string> elsewhere{"WAYLAND_DISPLAY=" + socket.string(),
                                           "TMPDIR=" + temporary.string()};
  const struct {
    const char* name;
    bool asRoot;
    std::vector<std::string> first;  // each launch's environment changes
    std::vector<std::string> second;
  } rows[] = {
      {"the user's", false, {}, {"env", "-u", "XDG_RUNTIME_DIR", elsewhere[0], elsewhere[1]}},
      {"root's",
       true,
       {"XDG_RUNTIME_DIR=" + socket.parent_path().string(), "WAYLAND_DISPLAY=" + socket.filename().string()},
       elsewhere},
  };
  for (const auto& row : rows) {
    if (row.asRoot && ::geteuid() != 0) {
      continue;  // the launches are all this user's
    }
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(row.name) + ", round " + std::to_string(round));
      std::vector<std::unique_ptr<Session>> sessions = Sessions(2);
      const int first = launched_;
      std::vector<std::unique_ptr<ChildProcess>> launchers;
      for (std::size_t i = 0; i < 2; ++i) {
        const std::vector<std::string>& changes = i == 0 ? row.first : row.second;
        launchers.push_back(row.asRoot ? StartLauncherAsRoot(*sessions[i], changes)
                                       : StartLauncher(*sessions[i], changes));
      }
      for (std::size_t i = 0; i < launchers.size(); ++i) {
        EXPECT_EQ(Finish(*launchers[i]), 0) << Err(first + static_cast<int>(i));
      }
      EXPECT_TRUE(WaitUntil([&] { return Paste("text/plain") == "the user's own text"; }, seconds(5)));
      EXPECT_EQ(Types().find(HandOff::kType), std::string::npos);
      ExpectEachWatchesItsOwnPair(sessions);
    }
  }
}

// A keeper takes back only its own launch's hand-off: a second launch of
// the same pair, once the first has given the clipboard back, takes the
// clipboard once and gives it back once, and the first's keeper, finding
// a hand-off that is not its launch's, goes. One that took the second's
// for its own would take the clipboard from under it again and again,
// each retake a change of the selection more.
TEST_F(WaylandLauncherTest, AKeeperLeavesTheNextLaunchOfThePairAlone) {
  owner_ = Copy("the user's own text");
  std::vector<std::unique_ptr<Session>> sessions = Sessions(1);
  const auto first = StartLauncher(*sessions.front());
  EXPECT_EQ(Finish(*first), 0) << Err(launched_ - 1);
  const auto changes = dir_.Path() / "changes";
  ChildProcess watch(In({"wl-paste", "--watch", "echo", "changed"}), changes);
  const auto count = [&] {
    const std::string lines = ReadFile(changes);
    return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
  };
  // It says so for the selection it finds, too: then it is at work.
  ASSERT_TRUE(WaitUntil([&] { return count() >= 1; }, seconds(5)));
  std::this_thread::sleep_for(milliseconds(500));
  const int before = count();
  const auto second = StartLauncher(*sessions.front());
  EXPECT_EQ(Finish(*second), 0) << Err(launched_ - 1);
  std::this_thread::sleep_for(seconds(2));
  // The take and the give-back; a manager's copy would add to them, and
  // none runs here.
  EXPECT_LE(count() - before, 2) << "the clipboard changed hands " << count() - before << " times";
  EXPECT_EQ(Paste("text/plain"), "the user's own text");
}

// A launch's hand-off is its own: launches of one pair, one after the
// other (as a program that tries again does) or at once, are no managers'
// copies of each other's, and each leaves the user's content on the
// clipboard, there still a few seconds on.
TEST_F(WaylandLauncherTest, LaunchesOfOnePairEachLeaveTheUsersContent) {
  const struct {
    const char* name;
    int launches;
    bool atOnce;
    bool firstUnread;  // the first launch's pollwatch never speaks: it ends 75, and is tried again
  } rows[] = {{"twice in a row", 2, false, false},
              {"a retry after 75", 2, false, true},
              {"ten at once", 10, true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    owner_ = Copy("the user's own text");
    auto sessions = Sessions(1);
    std::vector<std::unique_ptr<ChildProcess>> launchers;
    const int first = launched_;
    for (int i = 0; i < row.launches; ++i) {
      const bool unread = row.firstUnread && i == 0;
      const auto silent = unread ? PollwatchFirst("#!/bin/sh\nexec sleep 1005\n") : nullptr;
      launchers.push_back(StartLauncher(*sessions.front()));
      if (!row.atOnce) {
        EXPECT_EQ(Finish(*launchers.back()), unread ? ExitStatus::kTempFail : 0) << Err(launched_ - 1);
      }
    }
    for (std::size_t i = 0; row.atOnce && i < launchers.size(); ++i) {
      EXPECT_EQ(Finish(*launchers[i]), 0) << Err(first + static_cast<int>(i));
    }
    for (const auto later : {seconds(2), seconds(3)}) {
      std::this_thread::sleep_for(later);
      EXPECT_EQ(Paste("text/plain"), "the user's own text") << "after " << later.count() << " s more";
    }
    EXPECT_EQ(Types().find(HandOff::kType), std::string::npos);
    RunCommand(In({"wl-copy", "--clear"}));
  }
}

// Every launch ends within its bound, whatever its pollwatch does: five at
// once, taking turns at the clipboard, each with a pollwatch that never
// says a word and ignores SIGTERM, so that each waits its whole word's
// bound and then the grace before SIGKILL; the last of them has the least
// time left, and its grace too lies inside the bound.
TEST_F(WaylandLauncherTest, EveryLaunchEndsWithinItsBound) {
  owner_ = Copy("the user's own text");
  const auto stubborn = PollwatchFirst("#!/bin/sh\ntrap '' TERM\nexec sleep 1004\n");
  std::vector<std::unique_ptr<Session>> sessions = Sessions(5);
  const int first = launched_;
  std::vector<std::unique_ptr<ChildProcess>> launchers;
  const auto started = std::chrono::steady_clock::now();
  for (auto& session : sessions) {
    launchers.push_back(StartLauncher(*session));
  }
  int waitedWhole = 0;  // launches that waited for their pollwatch's word till the end
  for (std::size_t i = 0; i < launchers.size(); ++i) {
    const std::optional<int> status = Finish(*launchers[i]);
    ASSERT_TRUE(status.has_value()) << "a launch outlasted its bound";
    EXPECT_NE(*status, 0) << Err(first + static_cast<int>(i));
    waitedWhole += *status == ExitStatus::kTempFail ? 1 : 0;
  }
  EXPECT_GE(waitedWhole, 1);
  // The bound, and what starting the five takes on a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, LaunchBounds::kLaunch + milliseconds(700));
  EXPECT_TRUE(WaitUntil([&] { return Paste("text/plain") == "the user's own text"; }, seconds(5)));
}

// A launcher killed with SIGKILL before its pollwatch spoke: that
// pollwatch, orphaned, has nobody to tell and ends without acting, even
// where it reads the next launch's pair, which the next launch's own
// pollwatch alone watches.
TEST_F(WaylandLauncherTest, TheOrphanOfAKilledLauncherActsOnNothing) {
  owner_ = Copy("the user's own text");
  std::vector<std::unique_ptr<Session>> sessions = Sessions(2);
  // Both pollwatches slow to open: the orphan reads while the next launch
  // offers its pair.
  const auto late =
      PollwatchFirst(std::string("#!/bin/sh\nsleep 0.8\nexec ") + Reachable(POLLWATCH_PATH).string() + "\n");
  const auto killed = StartLauncher(*sessions[0]);
  std::this_thread::sleep_for(milliseconds(300));
  ::kill(killed->Pid(), SIGKILL);
  ASSERT_TRUE(killed->WaitFor(seconds(5)).has_value());
  const auto next = StartLauncher(*sessions[1]);
  EXPECT_EQ(Finish(*next), 0) << Err(launched_ - 1);
  // Orphans come to us: the pollwatches still running, once the orphan
  // has read (and its own read's bound is past).
  const auto running = [] {
    int count = 0;
    for (const pid_t child : ChildrenOf(::getpid())) {
      if (ReadFile("/proc/" + std::to_string(child) + "/comm") == "pollwatch\n" &&
          ::waitpid(child, nullptr, WNOHANG) == 0) {
        ++count;
      }
    }
    return count;
  };
  std::this_thread::sleep_for(milliseconds(3000));
  EXPECT_EQ(running(), 1) << "the orphan watches on";
  std::vector<std::unique_ptr<Session>> second;
  second.push_back(std::move(sessions[1]));
  ExpectEachWatchesItsOwnPair(second);
  std::this_thread::sleep_for(milliseconds(1500));
  sessions[0]->EndWatched();
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_TRUE(sessions[0]->TargetTerms().empty()) << "the orphan acted on the killed launch's pair";
}

// The user's content has a keeper from before the take until it is back:
// a launcher sent SIGKILL at any step of its launch leaves the user's text
// on the clipboard again within 2 s, no type holding the pair, and nothing
// signalled. The steps: at once (before or during the read); once the pair
// is on the clipboard; while its pollwatch starts (one that never speaks);
// once its pollwatch has spoken (one that stops its launcher, then says it
// watches); and as it tells its keeper to give the clipboard back (strace
// ends it on that call).
TEST_F(WaylandLauncherTest, ALauncherKilledAtAnyStepLeavesTheUsersContent) {
  enum class Step { kAtOnce, kPairTaken, kPollwatchStarting, kPollwatchSpoke, kGivingBack };
  const struct {
    const char* name;
    Step step;
  } rows[] = {{"at once", Step::kAtOnce},
              {"the pair on the clipboard", Step::kPairTaken},
              {"while pollwatch starts", Step::kPollwatchStarting},
              {"after pollwatch's word", Step::kPollwatchSpoke},
              {"as it gives the clipboard back", Step::kGivingBack}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    owner_ = Copy("the user's own text");
    std::vector<std::unique_ptr<Session>> sessions = Sessions(1);
    Session& session = *sessions.front();
    const auto mark = dir_.Path() / ("pollwatch" + std::to_string(launched_));
    std::unique_ptr<ScopedEnv> fake;
    if (row.step == Step::kPollwatchStarting) {
      fake = PollwatchFirst("#!/bin/sh\necho $$ >'" + mark.string() + "'\nexec sleep 1006\n");
    } else if (row.step == Step::kPollwatchSpoke) {
      fake = PollwatchFirst(
          "#!/usr/bin/python3\n"
          "import os, signal, socket, time\n"
          "os.kill(os.getppid(), signal.SIGSTOP)\n"
          "address = os.environ['NOTIFY_SOCKET']\n"
          "if address.startswith('@'):\n"
          "    address = '\\0' + address[1:]\n"
          "socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).sendto(b'READY=1\\nX_POLLWATCH_PAIR=" +
          session.WatchedPid() + "," + session.TargetPid() +
          "\\n', address)\n"
          "open('" +
          mark.string() +
          "', 'w').write(str(os.getpid()))\n"
          "time.sleep(1006)\n");
    }
    const std::vector<std::string> prefix =
        row.step == Step::kGivingBack
            ? std::vector<std::string>{"strace", "-qq",          "-o", "/dev/null",
                                       "-e",     "trace=sendto", "-e", "inject=sendto:signal=SIGKILL:when=1"}
            : std::vector<std::string>{};
    const auto launcher = StartLauncher(session, prefix);
    fake.reset();
    switch (row.step) {
      case Step::kAtOnce:
        std::this_thread::sleep_for(milliseconds(100));
        break;
      case Step::kPairTaken:
        ASSERT_TRUE(
            WaitUntil([&] { return Types().find(HandOff::kType) != std::string::npos; }, seconds(10)));
        break;
      case Step::kPollwatchStarting:
      case Step::kPollwatchSpoke:
        ASSERT_TRUE(WaitUntil([&] { return !ReadFile(mark).empty(); }, seconds(10)));
        break;
      case Step::kGivingBack:
        break;  // strace ends it there
    }
    if (row.step != Step::kGivingBack) {
      ASSERT_EQ(::kill(launcher->Pid(), SIGKILL), 0);
    }
    ASSERT_TRUE(launcher->WaitFor(seconds(10)).has_value()) << Err(launched_ - 1);
    std::string types;
    EXPECT_TRUE(WaitUntil(
        [&] {
          types = Types();
          return Paste("text/plain") == "the user's own text" &&
                 types.find(HandOff::kType) == std::string::npos;
        },
        seconds(2)))
        << "types: " << types << "; " << Err(launched_ - 1);
    if (const std::string pid = ReadFile(mark); !pid.empty()) {
      ::kill(std::stoi(pid), SIGKILL);
    }
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_TRUE(session.TargetTerms().empty()) << "signalled after its launcher was killed";
    RunCommand(In({"wl-copy", "--clear"}));
  }
}

// The keeper sent SIGKILL (the OOM killer picks the launch's biggest
// process, and it holds the user's content): while the launcher reads,
// there is no holder, so nothing is taken, 71, and the clipboard stays its
// owner's; while pollwatch starts, after the take, the launcher makes
// another keeper with the content at once, which gives it back, and ends
// 0; and that one holds it even where the launcher is then sent SIGKILL
// too. Within 2 s the user's content is on the clipboard, every byte.
TEST_F(WaylandLauncherTest, AKeeperKilledAtAnyStepLeavesTheUsersContent) {
  const ClipboardContents content{{"text/plain;charset=utf-8", "the user's own text"},
                                  {"text/html", "<b>the user's own text</b>"}};
  const struct {
    const char* name;
    bool whileReading;  // else while pollwatch starts
    bool thenLauncher;  // the launcher sent SIGKILL once another keeper stands
    int status;
    // Killed before it was ready or after: the one refusal either way.
    std::vector<std::string> says;
  } rows[] = {
      {"while the launcher reads",
       true,
       false,
       ExitStatus::kOsError,
       {"the process that keeps the clipboard's content ended before it held it",
        "cannot make the process that keeps the clipboard's content while the pair is on it (it ended before "
        "its connection was up)"}},
      {"while pollwatch starts", false, false, 0, {}},
      {"while pollwatch starts, and then the launcher", false, true, EndedBy(SIGKILL), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each type sent 600 ms late: the read takes a while.
    const auto ready = dir_.Path() / "owner.ready";
    std::filesystem::remove(ready);
    owner_ = std::make_unique<ChildProcess>(In(SlowWaylandOwnerArgv(
        content, row.whileReading ? milliseconds(600) : milliseconds(0), dir_.Path(), ready)));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(ready); }, seconds(10)));
    std::vector<std::unique_ptr<Session>> sessions = Sessions(1);
    // A pollwatch that waits for the test's word before it starts.
    const auto mark = dir_.Path() / ("starting" + std::to_string(launched_));
    const auto go = dir_.Path() / ("go" + std::to_string(launched_));
    std::unique_ptr<ScopedEnv> fake;
    if (!row.whileReading) {
      fake = PollwatchFirst("#!/bin/sh\necho $$ >'" + mark.string() + "'\nwhile [ ! -e '" + go.string() +
                            "' ]; do sleep 0.05; done\nexec '" + Reachable(POLLWATCH_PATH).string() +
                            "' \"$@\"\n");
    }
    const auto launcher = StartLauncher(*sessions.front());
    fake.reset();
    pid_t keeper = 0;
    ASSERT_TRUE(WaitUntil([&] { return (keeper = ChildNamed(launcher->Pid(), "clipboard-keep")) != 0; },
                          seconds(10)));
    if (!row.whileReading) {
      ASSERT_TRUE(WaitUntil([&] { return !ReadFile(mark).empty(); }, seconds(10))) << Err(launched_ - 1);
    }
    ASSERT_EQ(::kill(keeper, SIGKILL), 0);
    if (row.thenLauncher) {
      pid_t another = 0;
      ASSERT_TRUE(WaitUntil(
          [&] {
            another = ChildNamed(launcher->Pid(), "clipboard-keep");
            return another != 0 && another != keeper;
          },
          seconds(5)))
          << "no other keeper: " << Err(launched_ - 1);
      // Ready, and holding the content: its answer reached the launcher,
      // which then serves on.
      std::this_thread::sleep_for(milliseconds(300));
      ASSERT_EQ(::kill(launcher->Pid(), SIGKILL), 0);
    } else if (!row.whileReading) {
      (void)dir_.Write(go.filename().string(), "");
      ::chmod(go.c_str(), 0644);
    }
    const std::optional<int> status = Finish(*launcher);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, row.status) << Err(launched_ - 1);
    if (!row.thenLauncher) {  // a launcher SIGKILL ends says nothing
      ExpectSaid(*status, Err(launched_ - 1), row.says);
    }
    EXPECT_TRUE(WaitUntil(
        [&] {
          return std::ranges::all_of(content,
                                     [&](const ClipboardContents::Entry& entry) {
                                       return Paste(entry.type) == *entry.bytes;
                                     }) &&
                 Types().find(HandOff::kType) == std::string::npos;
        },
        seconds(2)))
        << Types() << "; " << Err(launched_ - 1);
    if (row.status == 0) {
      ExpectEachWatchesItsOwnPair(sessions);
    } else if (row.whileReading) {
      EXPECT_TRUE(owner_->Running()) << "the clipboard was taken from its owner";
      EXPECT_EQ(RunningChildNamed("pollwatch"), 0);
    } else {
      // Its orphaned pollwatch, told to go on, finds no hand-off and ends.
      (void)dir_.Write(go.filename().string(), "");
      ::chmod(go.c_str(), 0644);
    }
    RunCommand(In({"wl-copy", "--clear"}));
  }
}

// A keeper that ends after the take, where no other can be made (here its
// program, a script beside a launcher of the test's own, ends at once the
// second time it is started): the launch says so, on stderr and in the
// system log, goes on, and gives the content back as it ends through a
// keeper made then. Root's launch into the user's compositor, since the
// log is a listener of the test's own in a mount namespace.
TEST_F(WaylandLauncherTest, AKeeperThatCannotBeReplacedIsSaidAndLogged) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "a private system log needs root";
  }
  owner_ = Copy("the user's own text");
  std::vector<std::unique_ptr<Session>> sessions = Sessions(1);
  const auto folder = dir_.Path() / "unreplaced";
  std::filesystem::create_directories(folder);
  const std::filesystem::path launcher = folder / "pollwatch-launch";
  std::filesystem::copy_file(Reachable(LAUNCH_PATH), launcher);
  const std::filesystem::path keeper = Reachable(LAUNCH_PATH).parent_path() / "clipboard-keep";
  const auto count = folder / "started";
  (void)dir_.Write("unreplaced/clipboard-keep",
                   "#!/bin/sh\nn=$(($(cat '" + count.string() + "' 2>/dev/null || echo 0) + 1))\necho $n >'" +
                       count.string() + "'\n[ $n -eq 2 ] && exit 0\nexec '" + keeper.string() + "' \"$@\"\n",
                   /*executable=*/true);
  const auto mark = dir_.Path() / "unreplaced-starting";
  const auto go = dir_.Path() / "unreplaced-go";
  std::unique_ptr<ScopedEnv> waiting =
      PollwatchFirst("#!/bin/sh\necho $$ >'" + mark.string() + "'\nwhile [ ! -e '" + go.string() +
                     "' ]; do sleep 0.05; done\nexec '" + Reachable(POLLWATCH_PATH).string() + "' \"$@\"\n");
  LogReceiver log;
  std::vector<std::string> argv = log.Prefix();
  const std::filesystem::path socket = sway_.SocketPath();
  argv.insert(argv.end(), {"env", "-i", "PATH=" + std::string(std::getenv("PATH")), "HOME=/root",
                           "XDG_RUNTIME_DIR=" + socket.parent_path().string(),
                           "WAYLAND_DISPLAY=" + socket.filename().string()});
  for (const char* inherited : {"LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(inherited)) {
      argv.push_back(std::string(inherited) + "=" + value);
    }
  }
  argv.insert(argv.end(), {launcher.string(), sessions.front()->WatchedPid(), sessions.front()->TargetPid()});
  const std::string name = std::to_string(launched_++);
  ChildProcess launch(argv, dir_.Path() / ("out" + name), dir_.Path() / ("err" + name));
  waiting.reset();
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(mark).empty(); }, seconds(10))) << Err(launched_ - 1);
  pid_t first = 0;
  ASSERT_TRUE(
      WaitUntil([&] { return (first = ChildNamed(launch.Pid(), "clipboard-keep")) != 0; }, seconds(5)));
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  const std::string said = "the process that keeps the clipboard's content ended, and no other could be made";
  EXPECT_TRUE(WaitUntil([&] { return Err(launched_ - 1).find(said) != std::string::npos; }, seconds(5)))
      << Err(launched_ - 1);
  (void)dir_.Write(go.filename().string(), "");
  const std::optional<int> status = Finish(launch);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << Err(launched_ - 1);
  const std::vector<std::string> lines = log.Lines();
  const std::string pair = sessions.front()->WatchedPid() + "," + sessions.front()->TargetPid();
  EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& line) {
    return line.starts_with("<11>") &&
           line.find("pollwatch-launch[" + std::to_string(launch.Pid()) + "]: " + said) !=
               std::string::npos &&
           line.ends_with("; pair " + pair);
  })) << (lines.empty() ? std::string("no line") : lines.front());
  EXPECT_TRUE(TheUsersTextIsBack()) << Types();
  ExpectEachWatchesItsOwnPair(sessions);
  RunCommand(In({"wl-copy", "--clear"}));
}

// The keeper's connection broken (a compositor that resets a client, or
// drops one whose buffer is full; here a receive of the keeper's failed by
// strace): while it serves, after the launch, as a paste asks it; or
// before it has given anything back, as it asks what the clipboard holds
// once its launcher was sent SIGKILL. The selection goes with the
// connection, and within 2 s the keeper owns the user's content again over
// a connection made anew.
TEST_F(WaylandLauncherTest, AKeeperWhoseConnectionBreaksOwnsTheContentAgain) {
  const struct {
    const char* name;
    bool afterTheLaunch;  // else before the give-back
  } rows[] = {
      {"while it serves, after the launch", true},
      {"before the give-back, its launcher sent SIGKILL", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    owner_ = Copy("the user's own text");
    std::vector<std::unique_ptr<Session>> sessions = Sessions(1);
    // A pollwatch that never speaks holds the launch before its give-back.
    std::unique_ptr<ScopedEnv> silent;
    if (!row.afterTheLaunch) {
      silent = PollwatchFirst("#!/bin/sh\nexec sleep 5\n");
    }
    const auto launcher = StartLauncher(*sessions.front());
    silent.reset();
    pid_t keeper = 0;
    if (row.afterTheLaunch) {
      ASSERT_EQ(Finish(*launcher), 0) << Err(launched_ - 1);
      ASSERT_TRUE(WaitUntil([&] { return Paste("text/plain") == "the user's own text"; }, seconds(5)));
      // Ours as subreaper, since its launcher has gone.
      ASSERT_TRUE(WaitUntil([&] { return (keeper = RunningChildNamed("clipboard-keep")) != 0; }, seconds(5)));
    } else {
      ASSERT_TRUE(WaitUntil([&] { return Types().find(HandOff::kType) != std::string::npos; }, seconds(10)));
      keeper = ChildNamed(launcher->Pid(), "clipboard-keep");
      ASSERT_NE(keeper, 0);
    }
    const auto traced = dir_.Path() / "strace.out";
    std::filesystem::remove(traced);
    ChildProcess strace({"strace", "-qq", "-o", traced.string(), "-p", std::to_string(keeper), "-e",
                         "trace=recvmsg", "-e", "inject=recvmsg:error=ECONNRESET:when=1"});
    // Attached once strace says so: its first trace line, or a moment.
    std::this_thread::sleep_for(milliseconds(500));
    if (row.afterTheLaunch) {
      (void)Paste("text/plain");  // the receive this paste asks for fails
    } else {
      ASSERT_EQ(::kill(launcher->Pid(), SIGKILL), 0);
    }
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFile(traced).find("ECONNRESET") != std::string::npos; }, seconds(5)))
        << ReadFile(traced);
    EXPECT_TRUE(TheUsersTextIsBack()) << Types();
    EXPECT_EQ(::kill(keeper, 0), 0) << "the keeper went with its connection";
    if (!row.afterTheLaunch) {
      (void)launcher->WaitFor(seconds(5));
    }
    RunCommand(In({"wl-copy", "--clear"}));
  }
}

// What the system refuses a launch (one call of the launcher's failed by
// strace, as under memory pressure or a full descriptor table) takes
// nothing from the user: the clipboard is the user's text again within
// 2 s, and the launch ends with the status that names what happened, its
// line saying so; no false 0 where pollwatch did not say it watches.
TEST_F(WaylandLauncherTest, WhatTheSystemRefusesTakesNothingFromTheUser) {
  // Documented, and 0 only where pollwatch then watches its own pair.
  const std::vector<int> kAny{0, ExitStatus::kUnavailable, ExitStatus::kOsError, ExitStatus::kTempFail};
  // A send refused is the system's refusal (ENOBUFS), wherever the call
  // falls (a libwayland of another release writes in other pieces): the
  // connection's or the read's; once pollwatch starts, it may break the
  // connection pollwatch is waited on with.
  const std::vector<std::string> kSendRefused{
      "the system refused the connection to the Wayland compositor a descriptor, buffer or memory",
      "the clipboard could not be read whole (the system refused the read a descriptor, buffer or memory)"};
  std::vector<std::string> kSendRefusedLate = kSendRefused;
  kSendRefusedLate.emplace_back("the connection to the display broke while pollwatch started");
  const struct {
    const char* name;
    std::string inject;  // strace's
    std::vector<int> statuses;
    // Its line holds one of these; a 0 says nothing.
    std::vector<std::string> says;
  } rows[] = {
      {"no process for the keeper",
       "vfork,clone,clone3:error=EAGAIN:when=1",
       {ExitStatus::kOsError},
       {"cannot make the process that keeps the clipboard's content while the pair is on it (no process for "
        "it"}},
      {"no descriptor for the connection",
       "socket:error=EMFILE:when=2",
       {ExitStatus::kOsError},
       {"the system refused the connection to the Wayland compositor a descriptor, buffer or memory"}},
      // From the fourth on, where the reads' pipes are, whatever the
      // sanitizer's own pipes (which it makes to test memory) took before.
      {"no descriptor for the reads' pipes",
       "pipe2:error=EMFILE:when=4+",
       {ExitStatus::kOsError},
       {"the clipboard could not be read whole (the system refused the read a descriptor, buffer or "
        "memory)"}},
      {"the first send refused", "sendmsg:error=ENOBUFS:when=1", {ExitStatus::kOsError}, kSendRefused},
      {"the second send refused", "sendmsg:error=ENOBUFS:when=2", {ExitStatus::kOsError}, kSendRefused},
      {"the fifth send refused", "sendmsg:error=ENOBUFS:when=5", {ExitStatus::kOsError}, kSendRefused},
      {"the ninth send refused", "sendmsg:error=ENOBUFS:when=9", kAny, kSendRefusedLate},
      {"the last send refused, once the pair is on the clipboard", "sendmsg:error=ENOBUFS:when=11", kAny,
       kSendRefusedLate},
      {"the connection broken as pollwatch asks for the pair",
       "recvmsg:error=ECONNRESET:when=6",
       {ExitStatus::kUnavailable},
       {"the connection to the display broke while pollwatch started",
        "the clipboard could not be read whole (the transfer from its owner broke)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    owner_ = Copy("the user's own text");
    std::vector<std::unique_ptr<Session>> sessions = Sessions(1);
    // The sanitizer tests the memory behind a virtual call through a pipe
    // of its own: one refused by the injection is no fault of ours.
    const auto unchecked = dir_.Write("ubsan.supp", "vptr_check:*\n");
    ::chmod(unchecked.c_str(), 0644);
    const auto launcher =
        StartLauncher(*sessions.front(), {"env", "UBSAN_OPTIONS=suppressions=" + unchecked.string(), "strace",
                                          "-qq", "-o", "/dev/null", "-e", "inject=" + row.inject});
    const std::optional<int> status = Finish(*launcher);
    ASSERT_TRUE(status.has_value());
    const std::string err = Err(launched_ - 1);
    std::cout << row.name << ": " << *status << (err.empty() ? "\n" : ", " + err);
    EXPECT_NE(std::find(row.statuses.begin(), row.statuses.end(), *status), row.statuses.end())
        << *status << ": " << err;
    ExpectSaid(*status, err, row.says);
    EXPECT_TRUE(TheUsersTextIsBack()) << err;
    if (*status == 0) {
      ExpectEachWatchesItsOwnPair(sessions);
    }
    RunCommand(In({"wl-copy", "--clear"}));
  }
}

// A keeper whose own connection cannot be made is no keeper: nothing is
// taken, the user's text stays, and the launch says whose refusal it was,
// the system's (71, try again) or the compositor's (69); nor is one that
// could not receive the content whole, which it never takes for the
// launcher's end. One that ends once it has said it holds the content (an
// instant before the take, or after it), or as it is told to give it back,
// is followed by another: the user's text is back, and the launch ends 0,
// or, where it ended before the take, 71. The fault is the test's own, in
// the keeper's process alone.
TEST_F(WaylandLauncherTest, AKeeperThatFailsAtAnyStepLosesNothing) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const struct {
    const char* name;
    const char* fault;
    std::vector<int> statuses;
    const char* says;
  } rows[] = {
      {"no descriptor for the keeper's connection",
       "socket",
       {ExitStatus::kOsError},
       "the system refused its connection a descriptor or memory"},
      {"the compositor refuses the keeper's connection",
       "connect",
       {ExitStatus::kUnavailable},
       "it could not reach the compositor"},
      {"the keeper ended before its connection was up",
       "end",
       {ExitStatus::kOsError},
       "it ended before its connection was up"},
      {"the keeper's read of the content broken",
       "content",
       {ExitStatus::kOsError},
       "the process that keeps the clipboard's content ended before it held it"},
      {"the keeper ended once it held the content",
       "answered",
       {0, ExitStatus::kOsError},
       "the process that keeps the clipboard's content ended before it held it"},
      {"the keeper ended as it was told to give back", "giveback", {0}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    owner_ = Copy("the user's own text");
    std::vector<std::unique_ptr<Session>> sessions = Sessions(1);
    // Preloaded ahead of the sanitizer's runtime, which then lets it be.
    const auto launcher = StartLauncher(
        *sessions.front(),
        {"env", "LD_PRELOAD=" + Reachable(KEEPER_FAULT_PATH).string(),
         std::string("POLLWATCH_TEST_KEEPER_FAULT=") + row.fault,
         "POLLWATCH_TEST_KEEPER_FAULT_ONCE=" +
             (dir_.Path() / ("fault-once" + std::to_string(launched_))).string(),
         "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"});
    const std::optional<int> status = Finish(*launcher);
    ASSERT_TRUE(status.has_value());
    const std::string err = Err(launched_ - 1);
    EXPECT_NE(std::find(row.statuses.begin(), row.statuses.end(), *status), row.statuses.end()) << err;
    ExpectSaid(*status, err, {row.says});
    EXPECT_TRUE(TheUsersTextIsBack()) << Types();
    if (*status == 0) {
      ExpectEachWatchesItsOwnPair(sessions);
    } else {
      for (const auto& session : sessions) {
        EXPECT_TRUE(session->TargetRunning());
      }
    }
    RunCommand(In({"wl-copy", "--clear"}));
  }
}

// One call of the keeper's failed at a time (strace runs it, for a
// launcher beside which its program is a script that starts it so): its
// connection's calls, its words' reads and answers, the pipe it asks the
// clipboard through. Every launch ends with a documented status, the
// user's text on the clipboard afterwards and no pair left there; a 0 only
// where pollwatch watches its own pair.
TEST_F(WaylandLauncherTest, OneCallOfTheKeepersFailedAtATimeLosesNothing) {
  const std::vector<int> documented{0, ExitStatus::kUnavailable, ExitStatus::kOsError};
  const auto folder = dir_.Path() / "traced";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  const std::filesystem::path launcher = folder / "pollwatch-launch";
  std::filesystem::copy_file(Reachable(LAUNCH_PATH), launcher);
  const std::filesystem::path keeper = Reachable(LAUNCH_PATH).parent_path() / "clipboard-keep";
  const char* injections[] = {
      "socket:error=EMFILE:when=1",      "connect:error=ECONNREFUSED:when=1",
      "sendmsg:error=ENOBUFS:when=1",    "sendmsg:error=ENOBUFS:when=2",
      "sendmsg:error=ENOBUFS:when=3",    "sendmsg:error=ENOBUFS:when=4",
      "recvmsg:error=ECONNRESET:when=1", "recvmsg:error=ECONNRESET:when=3",
      "recvmsg:error=ECONNRESET:when=5", "read:error=EIO:when=3",
      "read:error=ECONNRESET:when=4",    "sendto:error=EPIPE:when=1",
      "sendto:error=ENOBUFS:when=2",     "sendto:error=ENOBUFS:when=3",
      "pipe2:error=EMFILE:when=1",
  };
  for (const char* injection : injections) {
    SCOPED_TRACE(injection);
    const auto script = folder / "clipboard-keep";
    std::filesystem::remove(script);
    (void)dir_.Write("traced/clipboard-keep",
                     "#!/bin/sh\nexec strace -qq -o /dev/null -e inject=" + std::string(injection) + " '" +
                         keeper.string() + "' \"$@\"\n",
                     /*executable=*/true);
    ::chmod(script.c_str(), 0755);
    owner_ = Copy("the user's own text");
    std::vector<std::unique_ptr<Session>> sessions = Sessions(1);
    const std::string name = std::to_string(launched_++);
    ChildProcess launch(
        In({launcher.string(), sessions.front()->WatchedPid(), sessions.front()->TargetPid()}),
        dir_.Path() / ("out" + name), dir_.Path() / ("err" + name));
    const std::optional<int> status = Finish(launch);
    ASSERT_TRUE(status.has_value());
    const std::string err = Err(launched_ - 1);
    std::cout << injection << ": " << *status << (err.empty() ? "\n" : ", " + err);
    EXPECT_NE(std::find(documented.begin(), documented.end(), *status), documented.end()) << err;
    EXPECT_TRUE(TheUsersTextIsBack()) << Types() << "; " << err;
    if (*status == 0) {
      ExpectEachWatchesItsOwnPair(sessions);
    }
    RunCommand(In({"wl-copy", "--clear"}));
  }
}

// A connection handed down by a compositor (WAYLAND_SOCKET, here a number
// that names no descriptor at all) is not what a launch goes by: every
// connection of it (its own, its keeper's, its pollwatch's) reaches the
// compositor WAYLAND_DISPLAY names, and the launch is done.
TEST_F(WaylandLauncherTest, AnInheritedWaylandSocketIsNotWhatALaunchGoesBy) {
  owner_ = Copy("the user's own text");
  std::vector<std::unique_ptr<Session>> sessions = Sessions(1);
  const auto launcher = StartLauncher(*sessions.front(), {"env", "WAYLAND_SOCKET=250"});
  EXPECT_EQ(Finish(*launcher), 0) << Err(launched_ - 1);
  ExpectEachWatchesItsOwnPair(sessions);
  EXPECT_TRUE(WaitUntil([&] { return Paste("text/plain") == "the user's own text"; }, seconds(5)));
}

// Whatever happens while launches wait for their pollwatch: each ends as
// it should, the newest copy is on the clipboard afterwards, and every
// pollwatch that was confirmed watches its own pair alone.
TEST_F(WaylandLauncherTest, WhileTheLauncherWaits) {
  struct Row {
    const char* name;
    int launches;
    std::string pollwatch;  // the script first on PATH as pollwatch; empty: the real one; "none": none
    std::function<void(WaylandLauncherTest&, std::vector<std::unique_ptr<ChildProcess>>&)> meanwhile;
    std::vector<std::string> prefix;
    int status;
    const char* clipboard;
    bool watches;
    bool withX = false;
  };
  const std::string late =
      std::string("#!/bin/sh\nsleep 0.6\nexec ") + Reachable(POLLWATCH_PATH).string() + "\n";
  const auto nothing = [](WaylandLauncherTest&, auto&) {};
  // The launcher is sent SIGTERM while it waits.
  const auto terminated = [](WaylandLauncherTest&, auto& launchers) {
    std::this_thread::sleep_for(milliseconds(200));
    ::kill(launchers.front()->Pid(), SIGTERM);
  };
  const Row rows[] = {
      {"nothing: the main road", 1, "", nothing, {}, 0, "the user's own text", true},
      // A session whose DISPLAY outlived its X server: the Wayland road,
      // and a pollwatch that is not sent to the dead display.
      {"a DISPLAY that names no X server",
       1,
       "",
       nothing,
       {"env", "DISPLAY=:4242"},
       0,
       "the user's own text",
       true},
      {"nothing, through XWayland: the clipboard untouched",
       1,
       "",
       nothing,
       {},
       0,
       "the user's own text",
       true,
       true},
      {"the user copies",
       1,
       late,
       [](WaylandLauncherTest& test, auto&) {
         std::this_thread::sleep_for(milliseconds(200));
         test.owner_ = test.Copy("a newer copy");
       },
       {},
       0,
       "a newer copy",
       true},
      {"six launches at once", 6, "", nothing, {}, 0, "the user's own text", true},
      {"a manager takes the clipboard over 50 ms after every new owner",
       1,
       late,
       [](WaylandLauncherTest& test, auto&) {
         test.manager_ =
             std::make_unique<ChildProcess>(test.In({"wl-paste", "--watch", "sh", "-c",
                                                     "[ \"$(cat)\" = \"the manager's item\" ] || { sleep "
                                                     "0.05; wl-copy \"the manager's item\"; }"}),
                                            "/dev/null", "/dev/null", -1, /*ownGroup=*/true);
       },
       {},
       0,
       "the manager's item",
       true},
      {"pollwatch is not on PATH",
       1,
       "none",
       nothing,
       {},
       ExitStatus::kOsError,
       "the user's own text",
       false},
      {"the caller ignores SIGTERM, and the launcher is sent it",
       1,
       late,
       terminated,
       {"sh", "-c", "trap '' TERM; exec \"$@\"", "sh"},
       0,
       "the user's own text",
       true},
      {"the launcher is ended by SIGTERM",
       1,
       late,
       terminated,
       {},
       EndedBy(SIGTERM),
       "the user's own text",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    owner_ = Copy("the user's own text");
    std::unique_ptr<ScopedEnv> first;
    if (row.pollwatch == "none") {
      first = std::make_unique<ScopedEnv>("PATH", "/usr/bin:/bin");
    } else if (!row.pollwatch.empty()) {
      first = PollwatchFirst(row.pollwatch);
    }
    std::vector<std::unique_ptr<Session>> sessions = Sessions(row.launches, row.withX);
    const int firstLaunch = launched_;
    std::vector<std::unique_ptr<ChildProcess>> launchers;
    for (auto& session : sessions) {
      launchers.push_back(StartLauncher(*session, row.prefix, row.withX));
    }
    row.meanwhile(*this, launchers);
    for (std::size_t i = 0; i < launchers.size(); ++i) {
      const std::optional<int> status = Finish(*launchers[i]);
      ASSERT_TRUE(status.has_value()) << "a launch outlasted its bound";
      EXPECT_EQ(*status, row.status) << Err(firstLaunch + static_cast<int>(i));
    }
    EXPECT_TRUE(WaitUntil([&] { return Paste("text/plain") == row.clipboard; }, seconds(3)))
        << Paste("text/plain");
    EXPECT_EQ(Types().find("application/x-pollwatch-handoff"), std::string::npos)
        << "the hand-off is left behind";
    if (row.watches) {
      ExpectEachWatchesItsOwnPair(sessions);
    } else {
      std::this_thread::sleep_for(milliseconds(1300));
      sessions.front()->EndWatched();
      std::this_thread::sleep_for(milliseconds(1300));
      EXPECT_TRUE(sessions.front()->TargetTerms().empty())
          << "a target was signalled by an unconfirmed launch";
    }
    manager_.reset();
  }
}

// A history that takes every type the clipboard offers, as some run
// wl-paste --watch: what it receives is no word of pollwatch's (a launch
// whose pollwatch never reads ends 75), and it never receives the pair,
// which is offered after the password managers' mark.
TEST_F(WaylandLauncherTest, AReceiverOfEveryTypeIsNoPollwatchAndGetsNoPair) {
  const auto history = dir_.Path() / "history";
  manager_ = std::make_unique<ChildProcess>(
      In({"wl-paste", "--watch", "sh", "-c", "cat >> " + history.string() + "; echo >> " + history.string()}),
      "/dev/null", "/dev/null", -1, /*ownGroup=*/true);
  owner_ = Copy("the user's own text");
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(history).find("the user's own text") != std::string::npos; },
                        seconds(10)))
      << "the history is not at work";
  for (const bool reads : {false, true}) {
    SCOPED_TRACE(reads ? "a pollwatch that reads" : "a pollwatch that never reads");
    const std::unique_ptr<ScopedEnv> first = reads ? nullptr : PollwatchFirst("#!/bin/sh\nexec sleep 1003\n");
    auto sessions = Sessions(1);
    const auto launcher = StartLauncher(*sessions.front());
    EXPECT_EQ(Finish(*launcher), reads ? 0 : ExitStatus::kTempFail) << Err(launched_ - 1);
    const std::string pair = sessions.front()->WatchedPid() + "," + sessions.front()->TargetPid();
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(ReadFile(history).find(pair), std::string::npos) << ReadFile(history);
    if (reads) {
      ExpectEachWatchesItsOwnPair(sessions);
    }
  }
}

// The pollwatch a launcher starts (told so by POLLWATCH_HANDOFF) takes the
// hand-off's type alone: text is somebody else's, and fails the read at
// the end of its bound; a hand-off that comes later within the bound (the
// launcher taking the clipboard back from a manager) is read.
TEST_F(WaylandLauncherTest, ALaunchersPollwatchWaitsForTheTypeAloneWithinItsBound) {
  for (const bool offeredLater : {false, true}) {
    SCOPED_TRACE(offeredLater ? "the type offered 500 ms later" : "text alone");
    owner_ = Copy("9,9");
    Session session{POLLWATCH_PATH};
    session.RunBehind(Prefix(), sway_.Uid(), sway_.Gid());
    session.RunPollwatchBehind(Prefix(false, {"POLLWATCH_HANDOFF=CLIPBOARD"}));
    session.StartWatched();
    session.StartTarget();
    const auto started = std::chrono::steady_clock::now();
    session.StartPollwatch();
    if (!offeredLater) {
      // The read's bound, and the start of an instrumented build: 2.4 s
      // measured on a busy machine of 2 cores, whole-stack unwinding and
      // all. What waits past the bound waits the launch's 15 s.
      EXPECT_EQ(session.WaitForExit(Clipboard::kReadBound + seconds(4)), ExitStatus::kNoInput)
          << session.Err();
      EXPECT_LE(std::chrono::steady_clock::now() - started, Clipboard::kReadBound + seconds(4));
      EXPECT_TRUE(session.TargetTerms().empty());
      continue;
    }
    std::this_thread::sleep_for(milliseconds(500));
    const auto ready = dir_.Path() / "owner.ready";
    std::filesystem::remove(ready);
    owner_ = std::make_unique<ChildProcess>(In(WaylandOwnerArgv(
        {{HandOff::kType, session.WatchedPid() + "," + session.TargetPid()}}, dir_.Path(), ready)));
    session.ExpectWatchingThenTheMainRoad(milliseconds(1500));
  }
}

}  // namespace

// pollwatch-launch, the launcher command, on a real X server: it hands the
// pair to the pollwatch it starts on a selection of its own, says 0 only
// once that pollwatch has said it watches, and leaves the user's clipboard,
// the caller and its descriptors as it found them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/App.h"
#include "framework/clipboard/x11/XClipboard.h"
#include "framework/system/ExitStatus.h"
#include "launch/LaunchBounds.h"
#include "launch/LaunchEnding.h"
#include "launch/x11/HandOffSelection.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProcFs.h"
#include "tests/support/Recipe.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"
#include "tests/support/X11Query.h"
#include "tests/support/XOwner.h"
#include "tests/support/XServer.h"

namespace {

// A fake pollwatch's sleep that a launch left running: by now one of this
// process's children, since what a launch orphans comes to this subreaper;
// never looked for by name across the machine, where another run may have
// its own.
pid_t LeftSleeping() {
  const std::string asStarted(
      "sleep\0"
      "1001\0",
      11);
  for (const pid_t child : ChildrenOf(::getpid())) {
    if (ReadFile("/proc/" + std::to_string(child) + "/cmdline") == asStarted &&
        ::waitpid(child, nullptr, WNOHANG) == 0) {
      return child;
    }
  }
  return 0;
}

using std::chrono::milliseconds;
using std::chrono::seconds;

// The launch's whole bound and a second: no launch may take longer.
constexpr auto kLaunchWait = LaunchBounds::kLaunch + seconds(1);

std::string Paste(const std::string& target, const std::string& selection = "clipboard") {
  return RunCommand({"timeout", "5", "xclip", "-o", "-selection", selection, "-t", target});
}

// Python that sends a datagram to NOTIFY_SOCKET, the address being a.
#define PYTHON_NOTIFY                                                                              \
  "import os, socket; a = os.environ['NOTIFY_SOCKET']; a = chr(0) + a[1:] if a[0] == '@' else a; " \
  "socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).sendto"

// The exit code, or EndedBy the signal that ended it: a launch a signal
// ends must die of it, as a caller's shell tells an interrupted command
// from one that exits 128 + N by itself.
constexpr int EndedBy(int signal) { return -signal; }
int Code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : EndedBy(WTERMSIG(status)); }

class LauncherTest : public ::testing::Test {
 protected:
  // A launcher for this session's pair, behind prefix; its output in files
  // of its own.
  std::unique_ptr<ChildProcess> StartLauncher(Session& session, const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {LAUNCH_PATH, session.WatchedPid(), session.TargetPid()});
    const std::string name = std::to_string(launched_++);
    return std::make_unique<ChildProcess>(argv, dir_.Path() / ("out" + name), dir_.Path() / ("err" + name));
  }
  [[nodiscard]] std::string Err(int launch) const {
    return ReadFile(dir_.Path() / ("err" + std::to_string(launch)));
  }
  [[nodiscard]] std::string Out(int launch) const {
    return ReadFile(dir_.Path() / ("out" + std::to_string(launch)));
  }
  // A pollwatch first on PATH, while the object lives, that starts late,
  // as on a busy machine: the launcher waits meanwhile.
  [[nodiscard]] std::unique_ptr<ScopedEnv> PollwatchStartingLate() const {
    std::filesystem::create_directories(dir_.Path() / "late");
    const auto late =
        dir_.Write("late/pollwatch", std::string("#!/bin/sh\nsleep 0.6\nexec ") + POLLWATCH_PATH + "\n",
                   /*executable=*/true);
    return std::make_unique<ScopedEnv>("PATH", late.parent_path().string() + ":" + InheritedPath());
  }
  // Sessions, each with a watched process and a target.
  std::vector<std::unique_ptr<Session>> Sessions(int count) {
    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i < count; ++i) {
      sessions.push_back(std::make_unique<Session>(POLLWATCH_PATH));
      sessions.back()->StartWatched();
      sessions.back()->StartTarget();
    }
    return sessions;
  }
  ChildSweep sweep_;
  TempDir dir_;
  int launched_ = 0;

 public:
  // What a row does meanwhile reaches these: the user's own clipboard
  // owner, and a clipboard manager.
  Session user_{POLLWATCH_PATH};
  std::unique_ptr<ChildProcess> manager_;

 protected:
  // pollwatch is found on PATH, as the launcher's user has it.
  ScopedEnv path_{"PATH",
                  std::filesystem::path(POLLWATCH_PATH).parent_path().string() + ":" + InheritedPath()};
};

// Whatever happens while launches wait for their pollwatch: each ends as
// it should, the newest copy is on the clipboard afterwards, and every
// pollwatch that was confirmed watches its own pair alone.
TEST_F(LauncherTest, WhileTheLauncherWaits) {
  struct Row {
    const char* name;
    int launches;
    bool late;  // pollwatch starts 600 ms late, so that "meanwhile" falls inside the wait
    std::function<void(LauncherTest&, std::vector<std::unique_ptr<ChildProcess>>&)> meanwhile;
    std::vector<std::string> prefix;  // the caller, as it starts the launcher
    int status;                       // each launch's
    const char* clipboard;            // afterwards
    bool watches;
  };
  const auto nothing = [](LauncherTest&, std::vector<std::unique_ptr<ChildProcess>>&) {};
  // The launcher is sent SIGTERM while it waits.
  const auto terminated = [](LauncherTest&, auto& launchers) {
    std::this_thread::sleep_for(milliseconds(200));
    ::kill(launchers.front()->Pid(), SIGTERM);
  };
  const Row rows[] = {
      {"nothing: the main road", 1, false, nothing, {}, 0, "the user's own text", true},
      {"the user copies",
       1,
       true,
       [](LauncherTest& test, auto&) {
         std::this_thread::sleep_for(milliseconds(200));
         test.user_.OwnClipboard("a newer copy");
       },
       {},
       0,
       "a newer copy",
       true},
      {"a second launch starts", 2, false, nothing, {}, 0, "the user's own text", true},
      {"six launches at once", 6, false, nothing, {}, 0, "the user's own text", true},
      {"a manager takes the clipboard over again and again",
       1,
       true,
       [](LauncherTest& test, auto&) {
         test.manager_ = std::make_unique<ChildProcess>(
             std::vector<std::string>{"sh", "-c",
                                      "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do"
                                      " printf 'the manager'\"'\"'s item' | xclip -selection clipboard; "
                                      "sleep 0.05; done; sleep 1000"});
         std::this_thread::sleep_for(milliseconds(1500));
       },
       {},
       0,
       "the manager's item",
       true},
      {"the caller ignores SIGTERM, and the launcher is sent it",
       1,
       true,
       terminated,
       {"sh", "-c", "trap '' TERM; exec \"$@\"", "sh"},
       0,
       "the user's own text",
       true},
      {"the caller blocks SIGTERM and SIGCHLD",
       1,
       false,
       nothing,
       {"python3", "-c",
        "import os, signal, sys; signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGCHLD});"
        " os.execvp(sys.argv[1], sys.argv[1:])"},
       0,
       "the user's own text",
       true},
      {"the launcher is ended by SIGTERM",
       1,
       true,
       terminated,
       {},
       EndedBy(SIGTERM),
       "the user's own text",
       false},
      {"the caller blocks SIGTERM, and the launcher is sent it",
       1,
       true,
       terminated,
       {"python3", "-c",
        "import os, signal, sys; signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM});"
        " os.execvp(sys.argv[1], sys.argv[1:])"},
       EndedBy(SIGTERM),
       "the user's own text",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    user_.OwnClipboard("the user's own text");
    const std::unique_ptr<ScopedEnv> late = row.late ? PollwatchStartingLate() : nullptr;
    std::vector<std::unique_ptr<Session>> sessions = Sessions(row.launches);
    const int first = launched_;
    std::vector<std::unique_ptr<ChildProcess>> launchers;
    for (auto& session : sessions) {
      launchers.push_back(StartLauncher(*session, row.prefix));
    }
    row.meanwhile(*this, launchers);
    for (std::size_t i = 0; i < launchers.size(); ++i) {
      const std::optional<int> status = launchers[i]->WaitFor(kLaunchWait);
      ASSERT_TRUE(status.has_value()) << "a launch outlasted its bound";
      const int launch = first + static_cast<int>(i);
      EXPECT_EQ(Code(*status), row.status) << Err(launch);
      EXPECT_EQ(Out(launch), "");
      if (row.status == 0) {
        EXPECT_EQ(Err(launch), "");
      }
    }
    EXPECT_TRUE(WaitUntil([&] { return Session::ClipboardText() == row.clipboard; }, seconds(3)))
        << Session::ClipboardText();
    for (std::size_t i = 0; i < launchers.size(); ++i) {
      EXPECT_FALSE(SelectionHasOwner(HandOffSelectionOf(launchers[i]->Pid())))
          << "the hand-off is left behind";
    }
    if (row.watches) {
      ExpectEachWatchesItsOwnPair(sessions);
    } else {
      EXPECT_EQ(RunningChildNamed("pollwatch"), 0) << "an unconfirmed pollwatch was left running";
      std::this_thread::sleep_for(milliseconds(1300));
      sessions.front()->EndWatched();
      std::this_thread::sleep_for(milliseconds(1300));
      EXPECT_TRUE(sessions.front()->TargetTerms().empty());
    }
    manager_.reset();
  }
}

// The launch's selection serves the pair to its own pollwatch alone: a
// client that knows the name, another pollwatch say, is told which types
// there are but gets no pair.
TEST_F(LauncherTest, OnlyItsOwnPollwatchIsServedThePair) {
  auto sessions = Sessions(1);
  const std::unique_ptr<ScopedEnv> late = PollwatchStartingLate();
  const auto launcher = StartLauncher(*sessions.front());
  const std::string selection = HandOffSelectionOf(launcher->Pid());
  ASSERT_TRUE(WaitUntil([&] { return SelectionHasOwner(selection); }, seconds(5)))
      << "the launch never took its selection";
  // This process is a stranger to the launch, as any other client is.
  const ReadRequest stranger{.textType = HandOff::kType, .textTypeOnly = true, .selection = selection};
  EXPECT_EQ(XClipboard::Read(std::chrono::steady_clock::now() + seconds(2), 1024, stranger).Value(),
            std::nullopt)
      << "the pair went to a stranger";
  const std::optional<int> status = launcher->WaitFor(kLaunchWait);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(Code(*status), 0) << Err(0);
  ExpectEachWatchesItsOwnPair(sessions);
}

// Each launch has a selection of its own: none waits for another, however
// many start at once, however slow another's pollwatch is to open, and
// whatever spelling of the display each was given.
TEST_F(LauncherTest, LaunchesNeverWaitForOneAnother) {
  const std::string display = std::getenv("DISPLAY");
  // A pollwatch that takes 2 s to open, first on PATH for the launch
  // that has it.
  std::filesystem::create_directories(dir_.Path() / "slow");
  const auto slow =
      dir_.Write("slow/pollwatch", std::string("#!/bin/sh\nsleep 2\nexec ") + POLLWATCH_PATH + "\n",
                 /*executable=*/true);
  const std::vector<std::string> slowly{"env", "PATH=" + slow.parent_path().string() + ":" + InheritedPath()};
  const struct {
    const char* name;
    int launches;
    // The caller of each launch, by its place.
    std::function<std::vector<std::string>(int)> prefix;
    milliseconds apart;
  } rows[] = {
      {"forty at once", 40, [](int) { return std::vector<std::string>{}; }, milliseconds(0)},
      {"a second launch 0.2 s behind a first whose pollwatch is slow to open", 2,
       [&](int i) { return i == 0 ? slowly : std::vector<std::string>{}; }, milliseconds(200)},
      {"the display spelled two ways at once", 6,
       [&](int i) {
         return std::vector<std::string>{"env", "DISPLAY=" + display + (i % 2 == 0 ? "" : ".0")};
       },
       milliseconds(0)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    user_.OwnClipboard("the user's own text");
    std::vector<std::unique_ptr<Session>> sessions = Sessions(row.launches);
    const int first = launched_;
    std::vector<std::unique_ptr<ChildProcess>> launchers;
    for (int i = 0; i < row.launches; ++i) {
      launchers.push_back(StartLauncher(*sessions[static_cast<std::size_t>(i)], row.prefix(i)));
      std::this_thread::sleep_for(row.apart);
    }
    for (std::size_t i = 0; i < launchers.size(); ++i) {
      const std::optional<int> status = launchers[i]->WaitFor(kLaunchWait);
      ASSERT_TRUE(status.has_value()) << "a launch outlasted its bound";
      EXPECT_EQ(Code(*status), 0) << Err(first + static_cast<int>(i));
    }
    ExpectEachWatchesItsOwnPair(sessions);
    EXPECT_EQ(Session::ClipboardText(), "the user's own text");
  }
}

// Launches that cannot succeed end as they say, in their bound, and leave
// the clipboard and every process as they were.
TEST_F(LauncherTest, ALaunchThatCannotSucceedSaysSoAndLeavesEverythingAsItWas) {
  // Counts its starts beside itself, then ends unread.
  constexpr const char* kCountedEnd = "#!/bin/sh\necho started >>\"$(dirname \"$0\")/starts\"\nexit 66\n";
  const std::vector<std::string> ignoringSigchld{"python3", "-c",
                                                 "import os, signal, sys; signal.signal(signal.SIGCHLD, "
                                                 "signal.SIG_IGN); os.execvp(sys.argv[1], sys.argv[1:])"};
  const struct {
    const char* name;
    const char* pollwatch;  // the script first on PATH as pollwatch; null: none on PATH
    int status;
    const char* said;
    std::vector<std::string> prefix = {};  // the caller, as it starts the launcher
    int starts = 0;                        // pollwatches started, where the row counts them
    std::chrono::milliseconds longer{0};   // what the row may take past the word's bound and a second
  } rows[] = {
      {"pollwatch is not on PATH", nullptr, ExitStatus::kOsError, "is it on PATH?"},
      // The system's refusals are no missing clipboard.
      {"too few descriptors to wait for pollwatch",
       nullptr,
       ExitStatus::kOsError,
       "the system refused",
       {"prlimit", "--nofile=5", "--"}},
      // No thread to make the display's connection on: a status, not an
      // abort (LeakSanitizer cannot run under a tracer).
      {"no thread for the display's connection",
       nullptr,
       ExitStatus::kOsError,
       "the system refused what a launch needs: Resource temporarily unavailable",
       {"env", "ASAN_OPTIONS=detect_leaks=0:fast_unwind_on_malloc=0", "strace", "-f", "-qq", "-o",
        "/dev/null", "-e", "trace=clone3,clone", "-e", "inject=clone3,clone:error=EAGAIN"}},
      {"a pollwatch that never says a word", "#!/bin/sh\nexec sleep 1001\n", ExitStatus::kTempFail,
       "did not say within 3 s"},
      {"a pollwatch that ignores SIGTERM and never says a word",
       "#!/bin/sh\ntrap '' TERM\nexec sleep 1001\n",
       ExitStatus::kTempFail,
       "did not say within 3 s",
       {},
       0,
       seconds(1)},
      {"a pollwatch that ends at once, unread",
       kCountedEnd,
       ExitStatus::kTempFail,
       "ended (status 66) without taking the hand-off, 3 times",
       {},
       LaunchBounds::kAttempts},
      {"the same, from a caller that ignores SIGCHLD", kCountedEnd, ExitStatus::kTempFail,
       "ended (status 66) without taking the hand-off, 3 times", ignoringSigchld, LaunchBounds::kAttempts},
      {"a pollwatch that says it read another pair",
       "#!/usr/bin/env python3\n" PYTHON_NOTIFY "(b'READY=1\\nX_POLLWATCH_PAIR=1,2\\n', a)\n"
       "os.execvp('sleep', ['sleep', '1001'])\n",
       ExitStatus::kTempFail, "pollwatch read 1,2, not "},
      {"a word too long to be read whole",
       "#!/usr/bin/env python3\n" PYTHON_NOTIFY "(b'READY=1\\nX_POLLWATCH_PAIR=1,2\\n' + b'x' * 8192, a)\n"
       "os.execvp('sleep', ['sleep', '1001'])\n",
       ExitStatus::kTempFail, "did not say within 3 s"},
      {"a word from another process than the pollwatch started",
       "#!/bin/sh\npython3 -c \"" PYTHON_NOTIFY "(b'READY=1\\n', a)\"\nexec sleep 1001\n",
       ExitStatus::kTempFail, "did not say within 3 s"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    user_.OwnClipboard("the user's own text");
    const TempDir bin;
    if (row.pollwatch != nullptr) {
      bin.Write("pollwatch", row.pollwatch, /*executable=*/true);
    }
    // Enough of PATH for the shell and sleep, and none of pollwatch.
    const ScopedEnv path("PATH", bin.Path().string() + ":/usr/bin:/bin");
    auto sessions = Sessions(1);
    const int launch = launched_;
    const auto started = std::chrono::steady_clock::now();
    const auto launcher = StartLauncher(*sessions.front(), row.prefix);
    const std::optional<int> status = launcher->WaitFor(kLaunchWait);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Code(*status), row.status) << Err(launch);
    EXPECT_LE(std::chrono::steady_clock::now() - started, LaunchBounds::kConfirm + seconds(1) + row.longer);
    EXPECT_NE(Err(launch).find(row.said), std::string::npos) << Err(launch);
    if (row.starts != 0) {
      const std::string starts = ReadFile(bin.Path() / "starts");
      EXPECT_EQ(std::count(starts.begin(), starts.end(), '\n'), row.starts) << "pollwatches started";
    }
    EXPECT_EQ(LeftSleeping(), 0) << "the pollwatch that never read is left running";
    EXPECT_EQ(Session::ClipboardText(), "the user's own text");
    EXPECT_TRUE(sessions.front()->TargetTerms().empty());
  }
}

// However few descriptors the system gives a launch, its refusal ends it
// 71, said as the system's at the step it stood in the way, and is never
// taken for a missing X server: limits from one the wait cannot be set up
// in to one that reaches pollwatch's start (not on PATH here).
TEST_F(LauncherTest, TooFewDescriptorsAtAnyStepEndItAsTheSystemsRefusal) {
  const std::vector<std::string> steps{"cannot set up the wait for pollwatch: the system refused",
                                       "the system refused the connection to the X display",
                                       "cannot start pollwatch: Too many open files"};
  std::set<std::string> seen;
  const TempDir bin;
  const ScopedEnv path("PATH", bin.Path().string() + ":/usr/bin:/bin");
  user_.OwnClipboard("the user's own text");
  auto sessions = Sessions(1);
  for (int limit = 3; limit < 32; ++limit) {
    SCOPED_TRACE("descriptors: " + std::to_string(limit));
    const int launch = launched_;
    const auto launcher =
        StartLauncher(*sessions.front(), {"prlimit", "--nofile=" + std::to_string(limit), "--"});
    const std::optional<int> status = launcher->WaitFor(kLaunchWait);
    ASSERT_TRUE(status.has_value());
    const std::string said = Err(launch);
    if (said.find("error while loading shared libraries") != std::string::npos) {
      continue;  // too few for the loader: the launch never ran
    }
    if (said.find("is it on PATH?") != std::string::npos) {
      break;  // past every refusal
    }
    EXPECT_EQ(Code(*status), ExitStatus::kOsError) << said;
    const auto step = std::find_if(steps.begin(), steps.end(), [&](const std::string& line) {
      return said.find(line) != std::string::npos;
    });
    EXPECT_NE(step, steps.end()) << said;
    if (step != steps.end()) {
      seen.insert(*step);
    }
  }
  EXPECT_EQ(seen, std::set<std::string>(steps.begin(), steps.end()));
  EXPECT_EQ(Session::ClipboardText(), "the user's own text");
  EXPECT_TRUE(sessions.front()->TargetTerms().empty());
}

// What the clipboard held before is untouched, every type byte for byte,
// by the same owner: the hand-off never goes near it.
TEST_F(LauncherTest, TheUsersClipboardIsNeverTouched) {
  const std::string nineMiB(std::size_t{9} << 20U, 'x');
  const struct {
    const char* name;
    XOwnerPlan plan;
  } rows[] = {
      {"an image alone", {.served = {{"image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}}}},
      {"rich text with its plain text", {.served = {{"text/html", "<b>bold</b>"}, {"UTF8_STRING", "bold"}}}},
      {"9 MiB of text", {.served = {{"UTF8_STRING", nineMiB}}}},
      {"a password, marked as one",
       {.served = {{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ChildSweep sweep;
    const TempDir ownerDir;
    const auto ready = ownerDir.Path() / "ready";
    ChildProcess owner(XOwnerArgv(row.plan, ownerDir.Path(), ready));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(ready); }, seconds(5)));
    const std::string targets = Paste("TARGETS");
    auto sessions = Sessions(1);
    const auto launcher = StartLauncher(*sessions.front());
    const std::optional<int> status = launcher->WaitFor(kLaunchWait);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Code(*status), 0) << Err(launched_ - 1);
    EXPECT_TRUE(owner.Running()) << "the owner lost the clipboard";
    EXPECT_EQ(Paste("TARGETS"), targets);
    for (const auto& [type, bytes] : row.plan.served) {
      EXPECT_TRUE(Paste(type) == bytes) << type;
    }
    ExpectEachWatchesItsOwnPair(sessions);
  }
}

// Where the X server cannot name the process that asks (a PID namespace
// between them, a server without X-Resource), the launch works all the
// same: pollwatch's word is the proof, the filter only a guard.
TEST_F(LauncherTest, AServerThatCannotNameItsClientsStillHandsOff) {
  {
    SCOPED_TRACE("a server without X-Resource");
    const XServer bare({"-extension", "X-Resource"});
    const ChildSweep sweep;
    auto sessions = Sessions(1);
    const auto launcher = StartLauncher(*sessions.front());
    const std::optional<int> status = launcher->WaitFor(kLaunchWait);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Code(*status), 0) << Err(launched_ - 1);
    ExpectEachWatchesItsOwnPair(sessions);
  }
  {
    SCOPED_TRACE("the launch in a PID namespace of its own");
    int probe = -1;
    RunCommand({"unshare", "--pid", "--fork", "--mount-proc", "true"}, &probe);
    if (probe != 0) {
      GTEST_SKIP() << "no PID namespace can be made here";
    }
    const ChildSweep sweep;
    // Its own watched process and target, inside, and the end of the
    // watched one: the target must go.
    const std::string script =
        std::string("sleep 1000 & w=$!; sleep 1000 & t=$!; ") + LAUNCH_PATH +
        " \"$w\" \"$t\"; echo \"launch $?\"; sleep 1.3; kill -0 \"$t\" && echo watching;"
        " kill \"$w\"; sleep 2.5; kill -0 \"$t\" 2>/dev/null || echo ended";
    int code = -1;
    const std::string said = RunCommand(
        {"timeout", "20", "unshare", "--pid", "--fork", "--mount-proc", "sh", "-c", script}, &code);
    EXPECT_EQ(said, "launch 0\nwatching\nended\n");
  }
}

// Called as $(…), or by Python's capture_output, the launch returns: what
// it leaves behind holds none of the caller's output, nor any other
// descriptor of the caller's.
TEST_F(LauncherTest, ACallerThatReadsTheOutputToItsEndGetsItAtOnce) {
  auto sessions = Sessions(1);
  const std::string script = std::string("exec 7>") + (dir_.Path() / "held").string() + "; out=$(" +
                             LAUNCH_PATH + " " + sessions.front()->WatchedPid() + " " +
                             sessions.front()->TargetPid() + "); echo \"status $? [$out]\"";
  const auto started = std::chrono::steady_clock::now();
  int code = -1;
  EXPECT_EQ(RunCommand({"timeout", "20", "sh", "-c", script}, &code), "status 0 []\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, kLaunchWait);
  pid_t pollwatch = 0;
  ASSERT_TRUE(WaitUntil([&] { return (pollwatch = ChildNamed(::getpid(), "pollwatch")) != 0; }, seconds(5)));
  const std::string fds = "/proc/" + std::to_string(pollwatch) + "/fd/";
  for (const int fd : {0, 1, 2}) {
    EXPECT_EQ(std::filesystem::read_symlink(fds + std::to_string(fd)), "/dev/null") << fd;
  }
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    std::error_code gone;  // a pipe of a listing that ended meanwhile
    EXPECT_NE(std::filesystem::read_symlink(entry.path(), gone), dir_.Path() / "held");
  }
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pollwatch) + "/cwd"), "/");
  ExpectEachWatchesItsOwnPair(sessions);
}

// A pollwatch whose guard could not be started (here: none beside it)
// still watches, so the launch is done; but the launcher says, in one line,
// that the job now ends with pollwatch's process.
TEST_F(LauncherTest, APollwatchWithoutItsGuardIsSaid) {
  auto sessions = Sessions(1);
  const auto alone = dir_.Path() / "alone";
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(POLLWATCH_PATH, alone / "pollwatch");
  const ScopedEnv path("PATH", alone.string() + ":" + InheritedPath());
  const auto launcher = StartLauncher(*sessions.front());
  const std::optional<int> status = launcher->WaitFor(kLaunchWait);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(Code(*status), 0) << Err(0);
  const std::string err = Err(0);
  EXPECT_NE(err.find("its guard could not be started"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  ExpectEachWatchesItsOwnPair(sessions);
}

// A pollwatch that dies after starting its guard and before it could tell
// the launcher that it watches leaves the job to the launcher, which says
// that nothing was terminated: so no guard may act on it. The death comes
// at pollwatch's sending of its word (strace fails the call and SIGKILLs
// it; -D keeps the PID pollwatch's own).
TEST_F(LauncherTest, APollwatchThatDiesBeforeItsWordLeavesNoGuardActing) {
  auto sessions = Sessions(1);
  const auto dying = dir_.Path() / "dying";
  std::filesystem::create_directories(dying);
  // LeakSanitizer cannot run under a tracer.
  dir_.Write(
      "dying/pollwatch",
      std::string("#!/bin/sh\nASAN_OPTIONS=detect_leaks=0:fast_unwind_on_malloc=0 exec strace -D -qq -o "
                  "/dev/null -e trace=sendto -e inject=sendto:error=EPERM:signal=SIGKILL ") +
          POLLWATCH_PATH + "\n",
      /*executable=*/true);
  const ScopedEnv path("PATH", dying.string() + ":" + InheritedPath());
  const auto launcher = StartLauncher(*sessions.front());
  const std::optional<int> status = launcher->WaitFor(kLaunchWait);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(Code(*status), ExitStatus::kTempFail) << Err(0);
  EXPECT_NE(Err(0).find("nothing was terminated"), std::string::npos) << Err(0);
  std::this_thread::sleep_for(milliseconds(500));
  sessions.front()->EndWatched();
  std::this_thread::sleep_for(milliseconds(2500));
  EXPECT_TRUE(sessions.front()->TargetTerms().empty()) << "a guard acted for a pollwatch that never watched";
  EXPECT_EQ(RunningChildNamed("pollwatch-guard"), 0) << "a guard stayed";
}

// The signals a caller blocked or ignored are its own business: pollwatch
// starts with none blocked and none ignored but what it ignores itself, as
// the leader of a session of its own, whoever started the launcher.
TEST_F(LauncherTest, PollwatchStartsWithNothingOfTheCallersSignals) {
  const auto statusLine = [](pid_t pid, const std::string& field) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with(field + ":")) {
        return line.substr(field.size() + 1);
      }
    }
    return std::string();
  };
  const std::vector<std::vector<std::string>> callers = {
      {},
      {"python3", "-c",
       "import os, signal, sys; signal.pthread_sigmask(signal.SIG_BLOCK, set(signal.Signals) - "
       "{signal.SIGKILL, signal.SIGSTOP}); [signal.signal(s, signal.SIG_IGN) for s in (signal.SIGHUP, "
       "signal.SIGINT, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM)]; "
       "os.execvp(sys.argv[1], sys.argv[1:])"},
  };
  std::vector<std::string> ignored;
  for (const auto& caller : callers) {
    SCOPED_TRACE(caller.empty() ? "a plain caller" : "a caller that blocks every signal and ignores six");
    auto sessions = Sessions(1);
    const int launch = launched_;
    const auto launcher = StartLauncher(*sessions.front(), caller);
    const std::optional<int> status = launcher->WaitFor(kLaunchWait);
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(Code(*status), 0) << Err(launch);
    pid_t pollwatch = 0;
    ASSERT_TRUE(
        WaitUntil([&] { return (pollwatch = ChildNamed(::getpid(), "pollwatch")) != 0; }, seconds(5)));
    EXPECT_EQ(::getsid(pollwatch), pollwatch);
    EXPECT_EQ(statusLine(pollwatch, "SigBlk"), "\t0000000000000000");
    ignored.push_back(statusLine(pollwatch, "SigIgn"));
    sessions.front()->EndWatched();
    ASSERT_TRUE(WaitUntil([] { return RunningChildNamed("pollwatch") == 0; }, seconds(5)));
  }
  EXPECT_EQ(ignored.front(), ignored.back());
  // Out of the terminal's session, a terminal's signals, and SIGTERM, end
  // it as they would any command, whatever the caller ignored.
  const unsigned long long mask = std::stoull(ignored.back(), nullptr, 16);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP}) {
    EXPECT_EQ(mask & (1ULL << (signal - 1)), 0U) << "signal " << signal << " is ignored";
  }
}

// What the launcher tells pollwatch is for pollwatch alone: the listing
// and the termination it runs see neither the starter's socket (a word
// from them would pass for its own) nor the road; and what the caller's
// own starter meant for the caller (its socket, the descriptors it passed)
// goes no further than the launcher.
TEST_F(LauncherTest, TheCommandsPollwatchRunsSeeNothingOfTheLaunch) {
  const ScopedEnv notify("NOTIFY_SOCKET", "@the-callers-own");
  const ScopedEnv listenFds("LISTEN_FDS", "1");
  const ScopedEnv listenPid("LISTEN_PID", "1");
  const TempDir bin;
  const auto seen = bin.Path() / "ps.env";
  bin.Write("ps", "#!/bin/sh\nenv > '" + seen.string() + "'\nexec /bin/ps \"$@\"\n", /*executable=*/true);
  const ScopedEnv path("PATH", bin.Path().string() + ":" +
                                   std::filesystem::path(POLLWATCH_PATH).parent_path().string() + ":" +
                                   InheritedPath());
  auto sessions = Sessions(1);
  const int launch = launched_;
  const auto launcher = StartLauncher(*sessions.front());
  const std::optional<int> status = launcher->WaitFor(kLaunchWait);
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(Code(*status), 0) << Err(launch);
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(seen).empty(); }, seconds(3)));
  const std::string environment = ReadFile(seen);
  EXPECT_NE(environment.find("PATH="), std::string::npos) << environment;
  EXPECT_EQ(environment.find("NOTIFY_SOCKET"), std::string::npos) << environment;
  EXPECT_EQ(environment.find(HandOff::kVariable), std::string::npos) << environment;
  EXPECT_EQ(environment.find("LISTEN_"), std::string::npos) << environment;
}

TEST_F(LauncherTest, ArgumentsThatAreNoTwoPidsAreRefusedAndHelpIsAnswered) {
  const std::vector<std::vector<std::string>> cases = {
      {},           {"123"},       {"123", "456", "789"}, {"0123", "456"},
      {"123", "x"}, {"-1", "456"}, {"123", "4194304"},    {"123 ", "456"},
      {"123", "1"},  // init is no target
  };
  user_.OwnClipboard("the user's own text");
  for (const auto& arguments : cases) {
    std::string shown;
    for (const std::string& argument : arguments) {
      shown += "[" + argument + "]";
    }
    SCOPED_TRACE(shown);
    std::vector<std::string> argv{LAUNCH_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess launcher(argv, dir_.Path() / "usage.out", dir_.Path() / "usage.err");
    const std::optional<int> status = launcher.WaitFor(seconds(5));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Code(*status), ExitStatus::kUsage);
    EXPECT_EQ(ReadFile(dir_.Path() / "usage.out"), "");
    EXPECT_NE(ReadFile(dir_.Path() / "usage.err").find("usage: pollwatch-launch WATCHED_PID TARGET_PID"),
              std::string::npos);
    EXPECT_EQ(Session::ClipboardText(), "the user's own text");
    EXPECT_EQ(ChildNamed(::getpid(), "pollwatch"), 0);
  }
  // The whole answer on stdout, as a command's help is piped to a pager.
  const struct {
    const char* asked;
    const char* last;  // what the answer ends with
  } asks[] = {{"--help", "See pollwatch-launch(1).\n"}, {"--version", "\n"}};
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.asked);
    ChildProcess launcher({LAUNCH_PATH, ask.asked}, dir_.Path() / "ask.out", dir_.Path() / "ask.err");
    const std::optional<int> status = launcher.WaitFor(seconds(5));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(Code(*status), 0);
    const std::string answer = ReadFile(dir_.Path() / "ask.out");
    EXPECT_TRUE(answer.starts_with("pollwatch-launch") || answer.starts_with("usage: pollwatch-launch"))
        << answer;
    EXPECT_TRUE(answer.ends_with(ask.last)) << answer;
    EXPECT_EQ(ReadFile(dir_.Path() / "ask.err"), "");
  }
}

}  // namespace

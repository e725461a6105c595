/*
 * Plays the parts around pollwatch for tests of the whole program: a watched process, a target and
 * a clipboard owner. StartWatching shows the order: both processes come first, since the clipboard
 * text is made of their PIDs, then the clipboard, then pollwatch. Files in dir_ tie the parts
 * together, with ready marks, the target's signal times and captured output. The Expect methods
 * end the watched process and judge by these.
 */
#include "tests/support/Session.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "tests/support/Helper.h"
#include "tests/support/ProcFs.h"
#include "tests/support/Reachable.h"
#include "tests/support/Recipe.h"

// In nanoseconds, as the times in target.terms that it is compared with. The cast precedes the
// multiplication to make it 64 bits wide: 2 s and 5 ns give 2000000005.
std::int64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

Session::Session(std::string pollwatchPath) : pollwatchPath_(std::move(pollwatchPath)) {
  // A variable set to the empty string counts as unset and leaves the constructor's path.
  if (const char* underTest = std::getenv("POLLWATCH_UNDER_TEST");
      underTest != nullptr && *underTest != '\0') {
    pollwatchPath_ = underTest;
  }
}

Session::~Session() {
  if (pollwatch_) {
    pollwatch_->KillAndReap(SIGTERM);
  }
}

void EndStrayGuards() {
  // One guard a round: once reaped it is no longer a child, so the next lookup finds another or
  // none. A guard whose pollwatch still runs is that process's child and stays.
  for (pid_t guard = 0; (guard = ChildNamed(::getpid(), "pollwatch-guard")) != 0;) {
    const auto adopted = ChildProcess::Adopt(guard);
    if (!adopted->WaitFor(std::chrono::seconds(3))) {
      adopted->KillAndReap(SIGKILL);
    }
  }
}

pid_t Session::GuardPid(std::chrono::milliseconds timeout) {
  // Kept once seen, because a guard cannot be looked up under pollwatch after pollwatch has ended.
  if (guard_ == 0) {
    WaitUntil([&] { return (guard_ = ChildNamed(pollwatch_->Pid(), "pollwatch-guard")) != 0; }, timeout);
  }
  return guard_;
}

bool Session::GuardEnded(std::chrono::milliseconds timeout) {
  if (guard_ == 0) {
    throw std::logic_error("no guard was seen");
  }
  return WaitUntil(
      [&] {
        // An ended guard that this process took in stays a zombie, which kill(pid, 0) still finds,
        // so it is reaped here. Under another parent only ESRCH counts as gone; EPERM would mean
        // that it exists.
        if (ChildrenOf(::getpid()).count(guard_) != 0) {
          return ::waitpid(guard_, nullptr, WNOHANG) == guard_;
        }
        return ::kill(guard_, 0) != 0 && errno == ESRCH;
      },
      timeout);
}

// Call it before anything is started: the prefix is read at each start, and the folder must be
// handed over before a process of that user can write its ready file there.
void Session::RunBehind(std::vector<std::string> prefix, uid_t uid, gid_t gid) {
  prefix_ = std::move(prefix);
  pollwatchPath_ = Reachable(pollwatchPath_).string();
  if (::chown(dir_.Path().c_str(), uid, gid) != 0) {
    throw std::runtime_error("cannot hand the session's folder over");
  }
}

void Session::RunPollwatchBehind(std::vector<std::string> prefix) {
  pollwatchPrefix_ = std::move(prefix);
  pollwatchPath_ = Reachable(pollwatchPath_).string();
}

std::vector<std::string> Session::Behind(const std::vector<std::string>& argv) const {
  std::vector<std::string> full = prefix_;
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

void Session::StartWatched() { StartWatchedAs({"sleep", "1000"}); }

void Session::StartWatchedAs(const std::vector<std::string>& argv) {
  watched_ = std::make_unique<ChildProcess>(Behind(argv));
}

std::int64_t Session::EndWatched() {
  // Taken before the kill, so that a signal that follows from it has a later time.
  const std::int64_t sent = MonotonicNow();
  watched_->KillAndReap(SIGKILL);
  return sent;
}

std::int64_t Session::EndWatchedLeavingAZombie() {
  const std::int64_t sent = MonotonicNow();
  ::kill(watched_->Pid(), SIGKILL);
  // Ended, but still listed: /proc shows it as a zombie.
  WaitUntil(
      [&] {
        const std::string stat = ReadFile("/proc/" + WatchedPid() + "/stat");
        // The name in parentheses may itself hold a ')', so the last one is sought: in "42 (a) b)
        // Z 1" the three characters from there are ") Z".
        const std::size_t end = stat.rfind(')');
        return end != std::string::npos && stat.compare(end, 3, ") Z") == 0;
      },
      std::chrono::seconds(10));
  return sent;
}

void Session::StartTarget(bool stubborn) {
  const auto ready = dir_.Path() / "target.ready";
  target_ = std::make_unique<ChildProcess>(Behind(TargetArgv(stubborn, dir_.Path() / "target.terms", ready)));
  if (!WaitUntil([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(10))) {
    throw std::runtime_error("the target did not get ready");
  }
}

void Session::EndTarget() { target_->KillAndReap(SIGKILL); }

std::vector<std::int64_t> Session::TargetTerms() const {
  std::vector<std::int64_t> terms;
  std::istringstream lines(ReadFile(dir_.Path() / "target.terms"));
  for (std::int64_t t = 0; lines >> t;) {
    terms.push_back(t);
  }
  return terms;
}

std::string Session::XclipFailure() {
  return "xclip did not take the clipboard: it " +
         std::string(clipboardOwner_->Running() ? "runs" : "has ended") + ", said \"" +
         ReadFile(dir_.Path() / "xclip.err") + "\"";
}

void Session::OwnClipboard(const std::string& text) {
  const auto file = dir_.Write("handoff", text);
  clipboardOwner_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", file.string()}, "/dev/null",
      dir_.Path() / "xclip.err");
  std::string read;
  // A started xclip need not own the clipboard yet, so the text is read back until it matches.
  // This owner serves repeated reads.
  if (!WaitUntil([&] { return (read = ClipboardText()) == text; }, std::chrono::seconds(10))) {
    throw std::runtime_error(XclipFailure() + ", and the clipboard reads \"" + read + "\"");
  }
}

void Session::OwnClipboardOnce(const std::string& text) {
  const auto file = dir_.Write("handoff", text);
  clipboardOwner_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"xclip", "-quiet", "-loops", "1", "-selection", "clipboard", file.string()},
      "/dev/null", dir_.Path() / "xclip.err");
  // Reading the text here would use up the single paste, so only the presence of an owner is
  // checked.
  if (!WaitUntil(ClipboardHasOwner, std::chrono::seconds(10))) {
    throw std::runtime_error(XclipFailure());
  }
}

void Session::OwnClipboardAs(const XOwnerPlan& plan) {
  const auto ready = dir_.Path() / "owner.ready";
  clipboardOwner_ = std::make_unique<ChildProcess>(XOwnerArgv(plan, dir_.Path(), ready));
  if (!WaitUntil([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(10))) {
    throw std::runtime_error("the clipboard owner did not take the clipboard");
  }
}

void Session::OwnWaylandClipboard(const std::string& text, bool once) {
  std::vector<std::string> argv{"wl-copy", "--foreground"};
  if (once) {
    argv.emplace_back("--paste-once");
  }
  // After "--" a text that begins with a dash is still text, not an option.
  argv.insert(argv.end(), {"--", text});
  clipboardOwner_ = std::make_unique<ChildProcess>(Behind(argv));
  // Listing the offer's types receives nothing, so it uses up no paste.
  // Bounded: under KWin, wl-paste waits for ever while nothing is copied.
  if (!WaitUntil(
          [&] {
            return RunCommand(Behind({"timeout", "2", "wl-paste", "--list-types"})).find("text/plain") !=
                   std::string::npos;
          },
          std::chrono::seconds(10))) {
    throw std::runtime_error("wl-copy did not take the clipboard");
  }
}

// A stopped process keeps its connection, and so the clipboard, but answers no request for the
// text.
void Session::StopClipboardOwner() { ::kill(clipboardOwner_->Pid(), SIGSTOP); }

bool Session::ClipboardOwnerExited(std::chrono::milliseconds timeout) {
  const std::optional<int> status = clipboardOwner_->WaitFor(timeout);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

std::string Session::ClipboardText() { return RunCommand({"xclip", "-o", "-selection", "clipboard"}); }

void Session::StartPollwatch(bool ownGroup, const std::vector<std::string>& arguments) {
  // A prefix from RunPollwatchBehind replaces the common one, even when empty; they are not
  // joined.
  std::vector<std::string> argv = pollwatchPrefix_.value_or(prefix_);
  argv.push_back(pollwatchPath_);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  pollwatch_ = std::make_unique<ChildProcess>(argv, dir_.Path() / "out", dir_.Path() / "err", -1, ownGroup);
}

std::optional<WindowGeometry> Session::StartWatching(bool stubbornTarget) {
  StartWatched();
  StartTarget(stubbornTarget);
  // The watched PID first, then the target's: 4711 and 4712 give "4711,4712".
  OwnClipboard(WatchedPid() + "," + TargetPid());
  StartPollwatch();
  return WaitForWindowAt(-1000, -1000, std::chrono::seconds(10));
}

std::optional<int> Session::WaitForExit(std::chrono::milliseconds timeout) {
  const std::optional<int> status = pollwatch_->WaitFor(timeout);
  if (!status) {
    return std::nullopt;
  }
  // As a shell reports it: exit status 3 gives 3, death by SIGKILL gives 128 + 9 = 137.
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

std::optional<WindowGeometry> Session::WaitForWindowAt(int x, int y, std::chrono::milliseconds timeout) {
  std::optional<WindowGeometry> found;
  WaitUntil(
      [&] {
        found = QueryWindow({"-name", "Polling"});
        // Mapped, not just made: a window can exist, named and placed,
        // before it is shown.
        return found && found->mapped && found->x == x && found->y == y;
      },
      timeout);
  // After a timeout found may hold a window elsewhere or not yet mapped, so the conditions are
  // tested again.
  return found && found->mapped && found->x == x && found->y == y ? found : std::nullopt;
}

void Session::ExpectTheMainRoad() {
  const std::int64_t ended = EndWatched();
  EXPECT_EQ(WaitForExit(kRoad), 0) << Err();
  const std::vector<std::int64_t> terms = TargetTerms();
  // ASSERT_EQ leaves the function when it fails, so terms[0] is read only where it exists.
  ASSERT_EQ(terms.size(), 1U);
  EXPECT_GT(terms[0], ended);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(Err(), "");
}

// GuardPid must have seen the guard before this, or GuardEnded throws.
void Session::ExpectTheGuardCarriesTheJobOn(std::chrono::milliseconds watching,
                                            std::chrono::milliseconds within) {
  std::this_thread::sleep_for(watching);
  EXPECT_TRUE(TargetTerms().empty()) << "the target was signalled while the watched process ran";
  EndWatched();
  EXPECT_TRUE(WaitUntil([&] { return TargetTerms().size() == 1; }, within))
      << "the target outlived its watched process";
  EXPECT_TRUE(GuardEnded(std::chrono::seconds(3))) << "the guard stayed after its job";
}

void Session::ExpectWatchingThenTheMainRoad(std::chrono::milliseconds watching) {
  EXPECT_EQ(WaitForExit(watching), std::nullopt) << "quit while the watched process ran";
  EXPECT_TRUE(TargetTerms().empty());
  ExpectTheMainRoad();
}

void ExpectEachWatchesItsOwnPair(std::vector<std::unique_ptr<Session>>& sessions) {
  // All pairs are checked before the first watched process is ended, so a signal found here cannot
  // come from another pair's end.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  for (auto& session : sessions) {
    EXPECT_TRUE(session->TargetTerms().empty()) << "a target was signalled while its watched process ran";
  }
  for (auto& session : sessions) {
    session->EndWatched();
    EXPECT_TRUE(WaitUntil([&] { return session->TargetTerms().size() == 1; }, kRoad))
        << "a target outlived its watched process";
  }
}

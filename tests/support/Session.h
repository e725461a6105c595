#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/X11Query.h"
#include "tests/support/XOwner.h"

// A firing comes every second, so a few seconds is ample for any road.
inline constexpr std::chrono::seconds kRoad{6};

// One run of the real pollwatch under the current DISPLAY, with the
// processes around it: a watched process, a target, a clipboard owner.
// Everything it starts is killed and reaped at the end, pollwatch first.
class Session {
 public:
  // POLLWATCH_UNDER_TEST, when set, names the binary to run instead: the
  // one a package installs, say.
  explicit Session(std::string pollwatchPath);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Session(Session&&) = delete;
  Session& operator=(Session&&) = delete;
  // pollwatch is asked to end (SIGTERM), so that its guard goes with it,
  // then everything else is ended.
  ~Session();

  // From here on every process of the session starts behind this argv
  // prefix (one that sets the environment and drops to another user, say,
  // and execs, so that the PIDs stay those of the processes themselves);
  // the session's folder becomes that user's.
  void RunBehind(std::vector<std::string> prefix, uid_t uid, gid_t gid);
  // As RunBehind's prefix, for pollwatch alone.
  void RunPollwatchBehind(std::vector<std::string> prefix);

  // A sleep standing in for the program that launched the watchdog.
  void StartWatched();
  // This process in its place instead: one that ends by itself, say.
  void StartWatchedAs(const std::vector<std::string>& argv);
  // The watched process's wait status once it has ended by itself.
  std::optional<int> WaitForWatchedExit(std::chrono::milliseconds timeout) {
    return watched_->WaitFor(timeout);
  }
  // Ends the watched process and reaps it, so that it is gone from the
  // listing; returns the CLOCK_MONOTONIC time, in nanoseconds, just before
  // its SIGKILL: its end comes after, and a watchdog that holds it may act
  // before the reap.
  std::int64_t EndWatched();
  // Ends it and leaves it unreaped: a zombie, as under a parent that does
  // not wait for its children. Returns the same time as EndWatched.
  std::int64_t EndWatchedLeavingAZombie();
  // A target that records each SIGTERM; returns once its handler is set.
  void StartTarget(bool stubborn = false);
  void EndTarget();

  [[nodiscard]] std::string WatchedPid() const { return watched_->PidText(); }
  [[nodiscard]] std::string TargetPid() const { return target_->PidText(); }
  [[nodiscard]] bool TargetRunning() { return target_->Running(); }
  // CLOCK_MONOTONIC times of the SIGTERMs the target received.
  [[nodiscard]] std::vector<std::int64_t> TargetTerms() const;

  // xclip owns the clipboard with this text; returns once it can be read.
  void OwnClipboard(const std::string& text);
  // xclip serving this text to one request only, as a launcher that wants
  // no stale hand-off left leaves it; returns once it owns the clipboard,
  // having asked it for nothing.
  void OwnClipboardOnce(const std::string& text);
  // An owner of the tests' own that plays the plan; returns once it owns
  // the clipboard, having been asked for nothing.
  void OwnClipboardAs(const XOwnerPlan& plan);
  // The same on a Wayland session, with wl-copy; once, with --paste-once.
  void OwnWaylandClipboard(const std::string& text, bool once = false);
  // Stops the clipboard's owner, as a launcher that blocked would be.
  void StopClipboardOwner();
  // The clipboard's owner has exited by itself within the timeout.
  bool ClipboardOwnerExited(std::chrono::milliseconds timeout);
  [[nodiscard]] static std::string ClipboardText();

  // With ownGroup, pollwatch leads a process group of its own, as a shell
  // job does; arguments follow its name.
  void StartPollwatch(bool ownGroup = false, const std::vector<std::string>& arguments = {});
  // The pollwatch some other process started, once it is our child.
  void AdoptPollwatch(pid_t pid) { pollwatch_ = ChildProcess::Adopt(pid); }
  // The usual start: a watched process, a target, "WATCHED,TARGET" on the
  // clipboard and pollwatch; returns its window once it stands off-screen.
  std::optional<WindowGeometry> StartWatching(bool stubbornTarget = false);
  [[nodiscard]] pid_t PollwatchPid() const { return pollwatch_->Pid(); }
  // pollwatch's exit code (128 + signal when a signal ended it), or
  // nothing if it still runs at the deadline.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // The guard pollwatch started, once it stands by (within the timeout),
  // else 0. Asked while pollwatch runs: once it has gone, so has the guard's
  // parent.
  pid_t GuardPid(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Whether the guard has ended within the timeout, and been reaped:
  // by pollwatch, which waits for it at a quit, or by this process, which
  // inherits it as subreaper when pollwatch ends otherwise.
  bool GuardEnded(std::chrono::milliseconds timeout);
  // pollwatch's peak resident set in KiB, once WaitForExit saw it end.
  [[nodiscard]] std::optional<long> PollwatchPeakKiB() const { return pollwatch_->PeakKiB(); }
  [[nodiscard]] std::string Out() const { return ReadFile(dir_.Path() / "out"); }
  [[nodiscard]] std::string Err() const { return ReadFile(dir_.Path() / "err"); }

  // Expects pollwatch to end the watch as it should: ends the watched
  // process, then expects exit 0, nothing printed, and one SIGTERM for the
  // target, sent after the end.
  void ExpectTheMainRoad();
  // The same, once pollwatch has been seen watching for that long: not
  // ended, the target untouched.
  void ExpectWatchingThenTheMainRoad(std::chrono::milliseconds watching);

  // Once pollwatch has gone unasked: the target left be while the watched
  // process runs on for watching, then its one SIGTERM within `within` of
  // the watched process's end, and the guard gone after its job.
  void ExpectTheGuardCarriesTheJobOn(std::chrono::milliseconds watching, std::chrono::milliseconds within);

  // The window named "Polling" once it is mapped at (x, y), or nothing.
  std::optional<WindowGeometry> WaitForWindowAt(int x, int y, std::chrono::milliseconds timeout);

 private:
  [[nodiscard]] std::vector<std::string> Behind(const std::vector<std::string>& argv) const;
  // Why the xclip owner did not take the clipboard, as far as it says.
  std::string XclipFailure();

  std::string pollwatchPath_;
  std::vector<std::string> prefix_;
  std::optional<std::vector<std::string>> pollwatchPrefix_;
  TempDir dir_;
  std::unique_ptr<ChildProcess> watched_;
  std::unique_ptr<ChildProcess> target_;
  std::unique_ptr<ChildProcess> clipboardOwner_;
  std::unique_ptr<ChildProcess> pollwatch_;
  pid_t guard_ = 0;
};

// Every pollwatch guard that this process inherited as subreaper (its
// pollwatch gone) is given a few seconds to end by itself, then ended and
// reaped: run after each test, so that none is left to the next.
void EndStrayGuards();

// Sessions whose pollwatches some launcher started: each watches its own
// pair, and only that. No target hears of anything for a firing and more;
// then each gets its one SIGTERM once its own watched process has gone.
void ExpectEachWatchesItsOwnPair(std::vector<std::unique_ptr<Session>>& sessions);

// Nanoseconds on CLOCK_MONOTONIC, the clock every process shares.
std::int64_t MonotonicNow();

#include "Launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "HandOff.h"
#include "InheritedDescriptors.h"
#include "LaunchLock.h"
#include "PollwatchChild.h"
#include "ProcessTitle.h"
#include "ReadinessSocket.h"
#include "SignalPipe.h"
#include "UniqueFd.h"
#if defined(POLLWATCH_HAVE_WAYLAND)
#include "WaylandClipboard.h"
#include "WaylandDisplay.h"
#include "WaylandSelectionSource.h"
#endif
#if defined(POLLWATCH_HAVE_X11)
#include "XDisplay.h"
#include "XSelectionOwner.h"
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

using std::chrono::steady_clock;

constexpr std::initializer_list<int> kStopSignals = {SIGTERM, SIGINT, SIGHUP};

void Say(const std::string& what) { (void)std::fprintf(stderr, "pollwatch-launch: %s\n", what.c_str()); }

std::string Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

// What serving the hand-off came to, on either display system.
enum class Served {
  kWoken,   // a signal, pollwatch's word or its end
  kTaken,   // the hand-off's selection was taken by someone else
  kFailed,  // the deadline passed, or the display went away
};

// The same three outcomes, as either display system's owner names them.
template <class Outcome>
Served AsServed(Outcome outcome) {
  if (outcome == Outcome::kWoken) {
    return Served::kWoken;
  }
  return outcome == Outcome::kTaken ? Served::kTaken : Served::kFailed;
}

// A road's part in waiting for pollwatch: serve the hand-off until
// something happens, or take it back once taken.
struct Road {
  std::function<Served(Deadline deadline, pid_t pollwatch)> serve;
  std::function<bool()> retake;
  std::vector<std::string> environment;  // what pollwatch is told of the road
  std::vector<std::string> dropped;      // and what it must not go by
  std::string pair;                      // what it must say it read
};

// Starts pollwatch and serves it the hand-off until it says that it
// watches; one that ends without a word is followed by another, within
// the launch's bound.
Launcher::Ending AwaitPollwatch(const Road& road, SignalPipe& signals, ReadinessSocket& readiness,
                                Deadline launchEnd) {
  std::vector<std::string> ours = road.environment;
  ours.push_back("NOTIFY_SOCKET=" + readiness.Address());
  std::vector<std::string> dropped = road.dropped;
  dropped.insert(dropped.end(), {"NOTIFY_SOCKET", HandOff::kVariable, "LISTEN_FDS", "LISTEN_PID"});
  const std::vector<std::string> environment = EnvironmentWith(ours, dropped);
  for (int attempt = 1;; ++attempt) {
    int error = 0;
    std::unique_ptr<PollwatchChild> pollwatch = PollwatchChild::Start(environment, error);
    if (!pollwatch) {
      Say(std::string("cannot start pollwatch: ") + std::strerror(error) + " (is it on PATH?)");
      return {Launcher::kNoPollwatch, 0};
    }
    const Deadline attemptEnd = std::min(steady_clock::now() + Launcher::kConfirmBound, launchEnd);
    for (;;) {
      const Served served = road.serve(attemptEnd, pollwatch->Pid());
      if (served == Served::kTaken) {
        if (!road.retake()) {
          Say("the hand-off was taken from us and could not be taken back; pollwatch was ended");
          pollwatch->End(std::chrono::seconds(1));
          return {Launcher::kNoClipboard, 0};
        }
        continue;
      }
      if (served == Served::kFailed) {
        const bool ended = pollwatch->End(std::chrono::seconds(1));
        Say(ended ? "pollwatch did not say within " + std::to_string(Launcher::kConfirmBound.count()) +
                        " s that it watches; it was ended, and terminated nothing"
                  : "pollwatch did not say that it watches, and could not be ended: PID " +
                        std::to_string(pollwatch->Pid()));
        return {Launcher::kNotRead, 0};
      }
      const int stop = signals.Take(kStopSignals);
      if (readiness.ReadyFrom(pollwatch->Pid())) {
        if (const std::string read = readiness.Field(HandOff::kPairField); read != road.pair) {
          // Somebody else's hand-off: it would guard the wrong process.
          pollwatch->End(std::chrono::seconds(1));
          Say("pollwatch read " + read + ", not " + road.pair + "; it was ended, and terminated nothing");
          return {Launcher::kNotRead, 0};
        }
        pollwatch->Release();
        return {0, 0};
      }
      if (stop != 0) {
        pollwatch->End(std::chrono::seconds(1));
        return {0, stop};
      }
      if (pollwatch->Ended()) {
        break;
      }
    }
    const std::string status = std::to_string(pollwatch->Status());
    if (attempt == Launcher::kAttempts || steady_clock::now() >= launchEnd) {
      Say("pollwatch ended (status " + status + ") without taking the hand-off, " + std::to_string(attempt) +
          (attempt == 1 ? " time" : " times") + "; nothing was terminated");
      return {Launcher::kNotRead, 0};
    }
  }
}

// The errno of the system's refusal where it would not let this process
// have the few descriptors a launch takes beyond those it holds (the
// display's connection, the lock, the reader's own), else 0.
int DescriptorsRefused() {
  constexpr int kNeeded = 3;
  std::vector<UniqueFd> probes;
  for (int i = 0; i < kNeeded; ++i) {
    probes.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!probes.back().Valid()) {
      return errno;
    }
  }
  return 0;
}

// Waits for the other launches of this display; an ending where it could
// not, nothing once it may go on.
std::optional<Launcher::Ending> QueueBehindOthers(const std::string& display, Deadline deadline,
                                                  SignalPipe& signals, std::unique_ptr<LaunchLock>& lock) {
  switch (LaunchLock::Acquire(display, deadline, signals.Fd(), lock)) {
    case LaunchLock::Outcome::kTimedOut:
      Say("other launches held the clipboard until the launch's " +
          std::to_string(Launcher::kLaunchBound.count()) + " s were up; nothing was started");
      return Launcher::Ending{Launcher::kNotRead, 0};
    case LaunchLock::Outcome::kInterrupted:
      if (const int stop = signals.Take(kStopSignals); stop != 0) {
        return Launcher::Ending{0, stop};
      }
      return QueueBehindOthers(display, deadline, signals, lock);
    case LaunchLock::Outcome::kHeld:
    case LaunchLock::Outcome::kUnavailable:
      break;
  }
  return std::nullopt;
}

}  // namespace

void Leave(Launcher::Ending ending) {
  (void)std::fflush(stderr);
  if (ending.signal != 0) {
    // Ended as the signal would have ended us, so that the caller sees it.
    (void)std::signal(ending.signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, ending.signal);
    (void)::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    (void)::raise(ending.signal);
    ::_exit(128 + ending.signal);
  }
  ::_exit(ending.status);
}

Launcher::Ending Launcher::Run() {
  deadline_ = steady_clock::now() + kLaunchBound;
  // SIGCHLD wakes the wait when pollwatch ends before its word.
  const std::unique_ptr<SignalPipe> signals = SignalPipe::Catch({SIGTERM, SIGINT, SIGHUP, SIGCHLD});
  const std::unique_ptr<ReadinessSocket> readiness = ReadinessSocket::Open();
  if (!signals || !readiness) {
    Say(std::string("cannot set up the wait for pollwatch: the system refused: ") + std::strerror(errno));
    return {kRefused, 0};
  }
  // A display's connection fails alike for a server that is not there and
  // for a descriptor the system would not give: asked first, the refusal
  // is not taken for a missing clipboard.
  if (const int refused = DescriptorsRefused(); refused != 0) {
    Say(std::string("the system refused the descriptors a launch needs: ") + std::strerror(refused));
    return {kRefused, 0};
  }
  if (std::optional<Ending> ending = RunOnX11(*signals, *readiness)) {
    return *ending;
  }
  const bool withoutX = !Named("DISPLAY").empty();
  if (std::optional<Ending> ending = RunOnWayland(*signals, *readiness, withoutX)) {
    return *ending;
  }
  Say("no clipboard to hand off through: DISPLAY names no X server that answers (" +
      (Named("DISPLAY").empty() ? std::string("unset") : Named("DISPLAY")) +
      "), and WAYLAND_DISPLAY no compositor with data-control (" +
      (Named("WAYLAND_DISPLAY").empty() ? std::string("unset") : Named("WAYLAND_DISPLAY")) + ")");
  return {kNoClipboard, 0};
}

std::optional<Launcher::Ending> Launcher::RunOnX11(SignalPipe& signals, ReadinessSocket& readiness) {
#if defined(POLLWATCH_HAVE_X11)
  const std::unique_ptr<XDisplay> display = XDisplay::Connect(steady_clock::now() + std::chrono::seconds(2));
  if (!display) {
    return std::nullopt;
  }
  std::unique_ptr<LaunchLock> lock;
  if (std::optional<Ending> queued = QueueBehindOthers("x11" + Named("DISPLAY"), deadline_, signals, lock)) {
    return queued;
  }
  // The connection's own 2 s were for its set-up: a turn that came late
  // has the launch's bound, not what was left of them.
  display->SetDeadline(deadline_);
  const auto atoms = display->Intern({HandOff::kType});
  if (!atoms) {
    Say("the X display " + Named("DISPLAY") + " does not answer");
    return Ending{kNoClipboard, 0};
  }
  XSelectionOwner owner(*display, kHandOffSelection, {{(*atoms)[0], Pair()}});
  if (!owner.Owned()) {
    Say("cannot take the hand-off's selection on the X display " + Named("DISPLAY"));
    return Ending{kNoClipboard, 0};
  }
  // Where the server names its clients' processes as we see them, the
  // pair goes to our pollwatch alone; where it cannot (no X-Resource,
  // ssh -X, another PID namespace), to whoever asks this selection for it,
  // and pollwatch's word is what says it arrived.
  const bool named = owner.NamesProcesses();
  owner.WakeOn({signals.Fd(), readiness.Fd()});
  const Road road{
      [&](Deadline deadline, pid_t pollwatch) {
        display->SetDeadline(deadline);
        return AsServed(
            owner.Serve([named, pollwatch](pid_t requestor) { return !named || requestor == pollwatch; }));
      },
      // The word or a signal that comes meanwhile waits for the next serve.
      [&] { return owner.Retake(); },
      {std::string(HandOff::kVariable) + "=" + kHandOffSelection},
      {},
      Pair(),
  };
  return AwaitPollwatch(road, signals, readiness, deadline_);
#else
  (void)signals;
  (void)readiness;
  return std::nullopt;
#endif
}

#if defined(POLLWATCH_HAVE_WAYLAND)
namespace {

// Goes on in the background with the clipboard given back, as wl-copy
// does, until something else is copied: a process of its own session,
// with nothing of the caller's (its output, its folder, its descriptors),
// named so that it is not taken for a watchdog. This process ends here,
// as the launch ended.
[[noreturn]] void KeepInBackground(WaylandSelectionSource& source, Launcher::Ending ending) {
  (void)std::fflush(stderr);
  const pid_t keeper = ::fork();
  if (keeper != 0) {
    if (keeper < 0) {
      Say("cannot keep the clipboard's earlier content: it is lost");
    }
    // The connection is the keeper's now: no goodbye on it from here.
    Leave(ending);
  }
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO && null >= 0; ++fd) {
    (void)::dup2(null, fd);
  }
  (void)!::chdir("/");
  CloseDescriptorsExcept(source.Display().Fd());
#if defined(__linux__)
  (void)::prctl(PR_SET_NAME, "clipboard-keep");
#endif
  // Its command line too: a pattern meant for launches or watchdogs
  // (pkill -f pollwatch) must not take the user's clipboard with it.
  SetProcessTitle("clipboard-keep");
  // Nothing of the caller's dispositions or mask, nor of ours: the
  // defaults, but for a reader that goes away mid-transfer, which must not
  // take us with it.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      (void)std::signal(signal, SIG_DFL);
    }
  }
  (void)std::signal(SIGPIPE, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  source.WakeOn({});
  source.Display().SetDeadline(Deadline::max());
  while (source.Serve() == WaylandSelectionSource::Outcome::kWoken) {
  }
  ::_exit(0);
}

}  // namespace
#endif

std::optional<Launcher::Ending> Launcher::RunOnWayland(SignalPipe& signals, ReadinessSocket& readiness,
                                                       bool withoutX) {
#if defined(POLLWATCH_HAVE_WAYLAND)
  WaylandSelectionSource::Status status = WaylandSelectionSource::Status::kNoRoute;
  const std::unique_ptr<WaylandSelectionSource> source =
      WaylandSelectionSource::Open(steady_clock::now() + std::chrono::seconds(2), status);
  if (!source) {
    if (status == WaylandSelectionSource::Status::kNoRoute) {
      return std::nullopt;
    }
    Say("the Wayland compositor " + Named("WAYLAND_DISPLAY") + " does not answer");
    return Ending{kNoClipboard, 0};
  }
  std::unique_ptr<LaunchLock> lock;
  if (std::optional<Ending> queued =
          QueueBehindOthers("wayland" + Named("WAYLAND_DISPLAY"), deadline_, signals, lock)) {
    return queued;
  }
  // As on X11: the launch's bound from here on, however long the turn took.
  source->Display().SetDeadline(deadline_);
  // What the clipboard holds now, to give back: every type, as it stands.
  bool kept = true;
  const auto current = [&kept]() {
    std::optional<ClipboardContents> contents =
        WaylandClipboard::ReadAll(steady_clock::now() + std::chrono::seconds(2), kGiveBackCap);
    kept = contents.has_value();
    return contents.value_or(ClipboardContents{});
  };
  ClipboardContents earlier = current();
  // The mark password managers set: a history that honours it keeps no
  // copy of the hand-off. First, for a receiver that takes whatever type
  // comes first (wl-paste --watch without --type) takes the mark, not the
  // pair.
  const ClipboardContents handOff = {{"x-kde-passwordManagerHint", "secret"}, {HandOff::kType, Pair()}};
  // Whatever takes the clipboard from us (the user's copy, a manager
  // serving its item again) is what comes back afterwards: the newest.
  const auto take = [&] {
    for (int tries = 0; tries < 10 && steady_clock::now() < deadline_; ++tries) {
      if (tries > 0) {
        earlier = current();
      }
      if (source->Own(handOff)) {
        return true;
      }
    }
    return false;
  };
  if (!take()) {
    Say("cannot take the Wayland clipboard");
    return Ending{kNoClipboard, 0};
  }
  source->WakeOn({signals.Fd(), readiness.Fd()});
  const Road road{
      [&](Deadline deadline, pid_t /*pollwatch*/) {
        source->Display().SetDeadline(deadline);
        return AsServed(source->Serve());
      },
      [&] {
        earlier = current();
        return take();
      },
      {std::string(HandOff::kVariable) + "=CLIPBOARD"},
      // An X display that does not answer would keep pollwatch's window
      // from opening at all.
      withoutX ? std::vector<std::string>{"DISPLAY"} : std::vector<std::string>{},
      Pair(),
  };
  // The lock stays until the clipboard is given back (it goes with this
  // process): the next launch's hand-off must not be given back over.
  const Ending ending = AwaitPollwatch(road, signals, readiness, deadline_);
  if (!kept) {
    Say("the clipboard's earlier content could not be read, so it was not given back");
  }
  // A copy the user made as pollwatch spoke may still be on its way to us:
  // whatever the compositor has said by now is heard first.
  source->Display().SetDeadline(steady_clock::now() + std::chrono::seconds(2));
  (void)source->Display().RoundTrip();
  if (!source->Owned()) {
    return ending;  // copied over since: that is the newest, and stays
  }
  const bool nothing = earlier.empty();
  if (!source->Own(std::move(earlier)) && !nothing) {
    Say("the clipboard's earlier content could not be given back");
    return ending;
  }
  if (nothing) {
    return ending;  // cleared, as it was
  }
  KeepInBackground(*source, ending);
#else
  (void)signals;
  (void)readiness;
  (void)withoutX;
  return std::nullopt;
#endif
}

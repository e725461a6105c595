#include "launch/wayland/WaylandRoad.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "framework/clipboard/Served.h"
#include "framework/clipboard/wayland/WaylandClipboard.h"
#include "framework/clipboard/wayland/WaylandDisplay.h"
#include "framework/clipboard/wayland/WaylandSelectionSource.h"
#include "framework/system/Environment.h"
#include "framework/system/ExitStatus.h"
#include "framework/system/Made.h"
#include "framework/system/SystemLog.h"
#include "handoff/HandOff.h"
#include "keep/HandOffHeld.h"
#include "launch/LaunchBounds.h"
#include "launch/PollwatchWait.h"
#include "launch/ReadinessSocket.h"
#include "launch/Say.h"
#include "launch/SignalPipe.h"
#include "launch/wayland/ClipboardKeeper.h"
#include "launch/wayland/CompositorName.h"
#include "launch/wayland/LaunchLock.h"

namespace {

using std::chrono::steady_clock;

constexpr const char* kConnectionRefused =
    "the system refused the connection to the Wayland compositor a descriptor, buffer or memory; nothing was "
    "taken or started";

// The owner of the user's clipboard, asked for every type at once, may be
// silent on all of them this long: one slow to answer is waited for, one
// that never does fails the read.
constexpr std::chrono::seconds kOwnerSilence{2};

// Waits for the other launches of this compositor; an ending where it
// could not, nothing once it may go on.
std::optional<LaunchEnding> QueueBehindOthers(const std::string& display, const std::string& socket,
                                              Deadline deadline, SignalPipe& signals,
                                              std::unique_ptr<LaunchLock>& lock) {
  for (;;) {
    Made<std::unique_ptr<LaunchLock>, LaunchLock::NotHeld> acquired =
        LaunchLock::Acquire(display, deadline, signals.Fd(), socket);
    if (acquired) {
      lock = std::move(*acquired);
      return std::nullopt;
    }
    switch (acquired.WhyNot().missed) {
      case LaunchLock::Missed::kTimedOut:
        Say("other launches held the clipboard until the launch's " +
            std::to_string(LaunchBounds::kLaunch.count()) + " s were up; nothing was started");
        return LaunchEnding{ExitStatus::kTempFail, 0};
      case LaunchLock::Missed::kRefused:
        Say("no lock to take turns with other launches: " + acquired.WhyNot().why + "; nothing was started");
        return LaunchEnding{ExitStatus::kOsError, 0};
      case LaunchLock::Missed::kInterrupted:
        if (const int stop = signals.Take(kStopSignals); stop != 0) {
          return LaunchEnding{0, stop};
        }
        break;
    }
  }
}

// Done once a keeper made again is ready and holds the content, by the
// deadline; where not, why.
Made<Done, std::string> ReadyAndHolding(ClipboardKeeper& keeper, const ClipboardContents& content,
                                        Deadline deadline) {
  if (const Made<Done, ClipboardKeeper::Unready> ready = keeper.Ready(deadline); !ready) {
    return Made<Done, std::string>::Not(ready.WhyNot().why);
  }
  if (!keeper.Hold(content, deadline)) {
    return Made<Done, std::string>::Not("it ended before it held the content");
  }
  return Done{};
}

// What a clipboard that could not be read whole comes to, said.
std::string Unread(const WholeClipboard& read) {
  switch (read.outcome) {
    case WholeClipboard::Outcome::kNoAnswer:
      return "its owner did not send " + (read.type.empty() ? std::string("it") : read.type) + " within " +
             std::to_string(kOwnerSilence.count()) + " s";
    case WholeClipboard::Outcome::kTooLarge:
      return "it holds more than the " + std::to_string(LaunchBounds::kGiveBackCap >> 20) +
             " MiB that can be given back (at " + read.type + ")";
    case WholeClipboard::Outcome::kRefused:
      return "the system refused the read a descriptor, buffer or memory";
    case WholeClipboard::Outcome::kFailed:
    case WholeClipboard::Outcome::kRead:
      break;
  }
  return "the transfer from its owner broke";
}

}  // namespace

std::optional<LaunchEnding> RunOnWayland(const LaunchArguments& arguments, SignalPipe& signals,
                                         ReadinessSocket& readiness, Deadline launchEnd, bool silentX) {
  const std::string pair = arguments.Pair();
  Made<std::unique_ptr<WaylandSelectionSource>, NotReached> opened =
      WaylandSelectionSource::Open(std::min(steady_clock::now() + LaunchBounds::kAnswer, launchEnd));
  if (!opened) {
    if (opened.WhyNot() == NotReached::kNoRoad) {
      return std::nullopt;
    }
    if (opened.WhyNot() == NotReached::kRefused) {
      Say(kConnectionRefused);
      return LaunchEnding{ExitStatus::kOsError, 0};
    }
    Say("the Wayland compositor " + EnvironmentValue("WAYLAND_DISPLAY") + " does not answer");
    return LaunchEnding{ExitStatus::kUnavailable, 0};
  }
  const std::unique_ptr<WaylandSelectionSource> source = std::move(*opened);
  // The lock is the compositor's, whatever spelling of its socket we came
  // by, and beside it, whatever our environment says.
  const std::string compositor = CompositorName(source->Display().Fd());
  std::unique_ptr<LaunchLock> lock;
  if (std::optional<LaunchEnding> queued = QueueBehindOthers(
          "wayland" + (compositor.empty() ? EnvironmentValue("WAYLAND_DISPLAY") : compositor), compositor,
          launchEnd, signals, lock)) {
    return queued;
  }
  // The launch's bound from here on, however long the turn took.
  source->Display().SetDeadline(launchEnd);
  // What the clipboard holds now, to give back: every type, as it stands,
  // read whole before anything is taken. A copy of our own hand-off (a
  // manager that copies every type as it comes) is nobody's content: the
  // user's, read before it, stays what comes back.
  ClipboardContents earlier;
  std::string unread;
  std::unique_ptr<ClipboardKeeper> keeper;
  bool readRefused = false;
  // Once the keeper is ready, every content read is the keeper's before
  // anything is taken: one it does not say it holds has no holder.
  bool keeperReady = false;
  bool keeperLost = false;
  // Once the clipboard is taken: a keeper that ended is followed by
  // another with the content (defined below, with what it needs).
  bool taken = false;
  std::function<void()> replaceKeeper;
  const auto keeperStands = [&] {
    if (taken && (!keeper || !keeper->Alive())) {
      replaceKeeper();
    }
  };
  const auto kept = [&] {
    keeperStands();
    keeperLost =
        !keeper || !keeper->Hold(earlier, std::min(launchEnd, steady_clock::now() + LaunchBounds::kAnswer));
    return !keeperLost;
  };
  const auto readNewest = [&] {
    WholeClipboard read = WaylandClipboard::ReadAll(launchEnd, kOwnerSilence, LaunchBounds::kGiveBackCap);
    if (read.outcome != WholeClipboard::Outcome::kRead) {
      unread = Unread(read);
      readRefused = read.outcome == WholeClipboard::Outcome::kRefused;
      return false;
    }
    if (!read.contents.Offers(HandOff::kType)) {
      earlier = std::move(read.contents);
      // The keeper gives back the newest, whatever ends us from here.
      if (keeperReady && !kept()) {
        unread = "the process that keeps it ended before it held it";
        return false;
      }
    }
    return true;
  };
  const std::string marked = MarkedHandOff(pair);
  // Before anything is taken, the content has its keeper: a process of its
  // own with a connection of its own, which gives it back whatever ends
  // this one (SIGKILL too) or breaks its connection. Made first, so that
  // its connection is made while the clipboard is read.
  Made<std::unique_ptr<ClipboardKeeper>, std::string> started =
      ClipboardKeeper::Start(pair, marked, lock->Fd());
  std::string noKeeper = started.WhyNot();
  if (started) {
    keeper = std::move(*started);
  }
  const auto refused = [&](int status) {
    Say("cannot make the process that keeps the clipboard's content while the pair is on it (" + noKeeper +
        "), so the clipboard was left as it was, and nothing was started");
    return LaunchEnding{status, 0};
  };
  if (!keeper) {
    return refused(ExitStatus::kOsError);
  }
  if (!readNewest()) {
    keeper->Dismiss();
    Say("the clipboard could not be read whole (" + unread +
        "), so it was left as it was, and nothing was started");
    return LaunchEnding{readRefused ? ExitStatus::kOsError : ExitStatus::kUnavailable, 0};
  }
  if (const Made<Done, ClipboardKeeper::Unready> ready =
          keeper->Ready(std::min(launchEnd, steady_clock::now() + LaunchBounds::kAnswer));
      !ready) {
    noKeeper = ready.WhyNot().why;
    return refused(ready.WhyNot().bySystem ? ExitStatus::kOsError : ExitStatus::kUnavailable);
  }
  keeperReady = true;
  // A keeper that ended meanwhile (the OOM killer picks the launch's
  // biggest process, and it holds the content) is the system's refusal.
  const auto lost = [&] {
    keeper->Dismiss();
    Say("the process that keeps the clipboard's content ended before it held it, so the clipboard was left "
        "as it was, and nothing was started");
    return LaunchEnding{ExitStatus::kOsError, 0};
  };
  if (!kept()) {
    return lost();
  }
  // The mark password managers set: a history that honours it keeps no
  // copy of the hand-off. First, for a receiver that takes whatever type
  // comes first (wl-paste --watch without --type) takes the mark, not the
  // pair.
  const ClipboardContents handOff = {{"x-kde-passwordManagerHint", "secret"}, {HandOff::kType, marked}};
  // Whatever takes the clipboard from us (the user's copy, a manager
  // serving its item again) is what comes back afterwards, the newest,
  // once it has been read whole: what cannot be given back is not taken.
  const auto take = [&] {
    for (int tries = 0; tries < 10 && steady_clock::now() < launchEnd; ++tries) {
      if (tries > 0 && !readNewest()) {
        return false;
      }
      keeperStands();
      if (!keeper || !keeper->Alive()) {
        keeperLost = true;
        return false;
      }
      if (source->Own(handOff)) {
        taken = true;
        return true;
      }
    }
    return false;
  };
  if (!take()) {
    if (keeperLost) {
      return lost();
    }
    if (source->Display().Refused()) {
      keeper->Dismiss();
      Say(kConnectionRefused);
      return LaunchEnding{ExitStatus::kOsError, 0};
    }
    // Left to the keeper without a word: it gives the content back only
    // where the clipboard holds this launch's hand-off (a manager's copy
    // of it) or nothing.
    Say(unread.empty() ? std::string("cannot take the Wayland clipboard")
                       : "the clipboard copied meanwhile could not be read whole (" + unread +
                             "), so it was left as it was, and nothing was started");
    return LaunchEnding{ExitStatus::kUnavailable, 0};
  }
  // The keeper is watched for the whole launch: one that ends (the OOM
  // killer, a kill) is followed at once by another with the content,
  // before anything else, so that the content never goes without a holder
  // for longer than that takes.
  const auto watchKeeper = [&] {
    std::vector<int> wake{signals.Fd(), readiness.Fd()};
    if (keeper) {
      wake.push_back(keeper->EndFd());
    }
    source->WakeOn(wake);
  };
  replaceKeeper = [&] {
    if (keeper) {
      keeper->Dismiss();
    }
    Made<std::unique_ptr<ClipboardKeeper>, std::string> another =
        ClipboardKeeper::Start(pair, marked, lock->Fd());
    std::string why = another.WhyNot();
    keeper = another ? std::move(*another) : nullptr;
    const Deadline by = std::min(launchEnd, steady_clock::now() + LaunchBounds::kAnswer);
    if (const Made<Done, std::string> holding = keeper ? ReadyAndHolding(*keeper, earlier, by) : Done{};
        !holding) {
      why = holding.WhyNot();
      keeper->Dismiss();
      keeper.reset();
    }
    if (!keeper) {
      const std::string lost =
          "the process that keeps the clipboard's content ended, and no other could be made (" + why +
          "): the content comes back only if this launch ends as it should";
      Say(lost);
      (void)SystemLog::Write(SystemLog::Level::kError, "pollwatch-launch", lost + "; pair " + pair);
    }
    watchKeeper();
  };
  watchKeeper();
  const Road road{
      [&](Deadline deadline, pid_t /*pollwatch*/) {
        source->Display().SetDeadline(deadline);
        const Served served = source->Serve();
        if (served == Served::kWoken && keeper && !keeper->Alive()) {
          replaceKeeper();
        }
        return served;
      },
      [&] {
        if (!readNewest()) {
          Say("the clipboard copied meanwhile could not be read whole (" + unread +
              "), so it stays as it is");
          return false;
        }
        return take();
      },
      {std::string(HandOff::kVariable) + "=CLIPBOARD"},
      // An X display that does not answer would keep pollwatch's window
      // from opening at all.
      silentX ? std::vector<std::string>{"DISPLAY"} : std::vector<std::string>{},
      arguments,
  };
  // The lock stays until the clipboard is given back (it goes with this
  // process): the next launch's hand-off must not be given back over.
  const LaunchEnding ending = AwaitPollwatch(road, signals, readiness, launchEnd);
  // A copy the user made as pollwatch spoke may still be on its way to us:
  // whatever the compositor has said by now is heard first.
  source->Display().SetDeadline(steady_clock::now() + LaunchBounds::kAnswer);
  (void)source->Display().RoundTrip();
  if (!source->Owned()) {
    // Copied over since: that is the newest, and stays; but a copy of the
    // hand-off is no newest of the user's.
    if (!HoldsHandOff(*source, marked, std::min(launchEnd, steady_clock::now() + LaunchBounds::kAnswer))) {
      if (keeper) {
        keeper->Dismiss();
      }
      return ending;
    }
  }
  // Given back by the keeper, over its own connection (ours may have
  // broken): an empty clipboard cleared, as it was. One that could not (it
  // ended meanwhile, or its connection broke) is followed by another, made
  // now with the content, which gives it back over a connection of its own.
  if (keeper && keeper->GiveBack(steady_clock::now() + LaunchBounds::kAnswer)) {
    return ending;
  }
  if (keeper) {
    keeper->Dismiss();
  }
  // One whose answer alone was lost owns the clipboard now, and something
  // copied meanwhile is the newest: neither is given back over.
  source->Display().SetDeadline(steady_clock::now() + LaunchBounds::kAnswer);
  (void)source->Display().RoundTrip();
  if (!source->Owned() &&
      !HoldsNothingOrHandOff(*source, marked, steady_clock::now() + LaunchBounds::kAnswer)) {
    return ending;
  }
  Made<std::unique_ptr<ClipboardKeeper>, std::string> last = ClipboardKeeper::Start(pair, marked, lock->Fd());
  std::string why = last.WhyNot();
  keeper = last ? std::move(*last) : nullptr;
  const Deadline again = steady_clock::now() + LaunchBounds::kAnswer;
  const Made<Done, std::string> holding = keeper ? ReadyAndHolding(*keeper, earlier, again) : Done{};
  if (!holding) {
    why = holding.WhyNot();
  }
  if (!keeper || !holding || !keeper->GiveBack(again)) {
    if (keeper) {
      keeper->Dismiss();
    }
    if (!earlier.empty()) {
      Say("the clipboard's earlier content could not be given back" + (why.empty() ? "" : " (" + why + ")"));
    }
  }
  return ending;
}

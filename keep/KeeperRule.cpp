#include "keep/KeeperRule.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "framework/clipboard/ClipboardContents.h"
#include "framework/clipboard/Served.h"
#include "framework/clipboard/wayland/WaylandDisplay.h"
#include "framework/clipboard/wayland/WaylandSelectionSource.h"
#include "keep/HandOffHeld.h"
#include "keep/KeeperMessages.h"

namespace {

using std::chrono::steady_clock;

constexpr int kSocket = KeeperMessages::kSocketFd;

Deadline Answered() { return steady_clock::now() + KeeperRule::kAnswer; }

// A connection to the compositor in place of one that broke (it was reset,
// or dropped while its buffer was full): the selection a broken one held
// went with it. False where none could be made, or reconnections are up.
bool Reconnect(std::unique_ptr<WaylandSelectionSource>& source, int& reconnected) {
  if (reconnected == KeeperRule::kReconnects) {
    return false;
  }
  ++reconnected;
  Made<std::unique_ptr<WaylandSelectionSource>, NotReached> opened = WaylandSelectionSource::Open(Answered());
  if (!opened) {
    return false;
  }
  source = std::move(*opened);
  return true;
}

// Whether the connection still answers: one that broke while the keeper
// only waited for the launcher's word is found out here.
bool Answers(WaylandSelectionSource& source) {
  source.Display().SetDeadline(Answered());
  return source.Display().RoundTrip();
}

// Whether the connection answers, or one made in its place does.
bool Connected(std::unique_ptr<WaylandSelectionSource>& source, int& reconnected) {
  return Answers(*source) || Reconnect(source, reconnected);
}

// Owns kept, by the compositor's answer.
bool Own(WaylandSelectionSource& source, const ClipboardContents& kept) {
  source.Display().SetDeadline(Answered());
  return source.Own(kept);
}

// Whether the launcher has ended, once the keeper has let its socket go (a
// launcher still there hears that end): a launcher's end closes the socket
// a moment before its children are given to another parent.
bool LauncherEnded(pid_t launcher) {
  // The new parent comes within a moment: asked for this often.
  constexpr std::chrono::milliseconds kParentAskedEvery{10};
  // Shut, not closed: a connection made later must not take its number,
  // which is closed at the give-back.
  (void)::shutdown(kSocket, SHUT_RDWR);
  const Deadline until = steady_clock::now() + KeeperRule::kLauncherEnd;
  while (::getppid() == launcher) {
    if (steady_clock::now() >= until) {
      return false;
    }
    std::this_thread::sleep_for(kParentAskedEvery);
  }
  return true;
}

// Owns kept, then serves it until something else is copied. It ends only
// once it owns nothing: its end would empty a clipboard it holds, so after
// its last retake it serves on until somebody takes the clipboard,
// whatever they hold.
int GiveBackAndKeep(std::unique_ptr<WaylandSelectionSource> source, const ClipboardContents& kept,
                    const std::string& handOff, bool answer, int reconnected) {
  if (!Connected(source, reconnected)) {
    if (answer) {
      (void)KeeperMessages::Send(kSocket, KeeperMessages::kNotOwned);
    }
    return 0;
  }
  bool owned = Own(*source, kept);
  // Not owned, since the connection broke as it asked (a reset, a refused
  // send): over another connection, where the clipboard holds what it did
  // (a launcher that told it to give back holds its hand-off, and serves
  // nobody while it waits for the answer: it is not asked).
  while (!owned && !Answers(*source) && Reconnect(source, reconnected) &&
         (answer || HoldsNothingOrHandOff(*source, handOff, Answered()))) {
    owned = Own(*source, kept);
  }
  if (answer) {
    (void)KeeperMessages::Send(kSocket,
                               owned || kept.empty() ? KeeperMessages::kOwned : KeeperMessages::kNotOwned);
  }
  // Given back: the next launch may take its turn.
  ::close(KeeperMessages::kLockFd);
  ::close(kSocket);
  if (!owned || kept.empty()) {
    return 0;
  }
  for (int retaken = 0;;) {
    source->Display().SetDeadline(Deadline::max());
    const Served outcome = source->Serve();
    if (outcome == Served::kWoken) {
      continue;
    }
    if (outcome == Served::kFailed) {
      // Its connection broke (the compositor dropped it, a reset), and the
      // selection it held went with it: made anew and owned again, where
      // nothing else was copied since.
      if (!Reconnect(source, reconnected) || !HoldsNothingOrHandOff(*source, handOff, Answered())) {
        return 0;
      }
      if (!Own(*source, kept)) {
        return 0;
      }
      continue;
    }
    // Taken: a copy of the hand-off is no newer copy of the user's.
    if (retaken == KeeperRule::kRetakes ||
        !HoldsHandOff(*source, handOff, steady_clock::now() + KeeperRule::kManagerCopy)) {
      return 0;
    }
    if (!Own(*source, kept)) {
      return 0;
    }
    ++retaken;
  }
}

}  // namespace

int KeeperRule::Keep(const std::string& handOff) {
  const pid_t launcher = ::getppid();
  Made<std::unique_ptr<WaylandSelectionSource>, NotReached> opened = WaylandSelectionSource::Open(Answered());
  if (!opened) {
    // No keeper, so nothing is taken.
    (void)KeeperMessages::Send(kSocket, opened.WhyNot() == NotReached::kRefused ? KeeperMessages::kRefused
                                                                                : KeeperMessages::kUnreached);
    return 0;
  }
  std::unique_ptr<WaylandSelectionSource> source = std::move(*opened);
  source->WakeOn({});
  (void)KeeperMessages::Send(kSocket, KeeperMessages::kReady);
  ClipboardContents kept;
  for (char word = 0; KeeperMessages::Receive(kSocket, word);) {
    if (word == KeeperMessages::kContent) {
      if (!KeeperMessages::ReceiveContent(kSocket, kept)) {
        // Cut short, what came before stays; but a launcher that is still
        // there is no launcher that ended: it hears this keeper's end, and
        // makes another.
        if (!LauncherEnded(launcher)) {
          return 0;
        }
        break;
      }
      (void)KeeperMessages::Send(kSocket, KeeperMessages::kKept);
    } else if (word == KeeperMessages::kGiveBack) {
      return GiveBackAndKeep(std::move(source), kept, handOff, /*answer=*/true, /*reconnected=*/0);
    } else {
      return 0;
    }
  }
  // The launcher ended without a word: its hand-off goes with it, and the
  // content comes back unless something else was copied since, asked on a
  // connection that answers.
  int reconnected = 0;
  if (!Connected(source, reconnected) || !HoldsNothingOrHandOff(*source, handOff, Answered())) {
    return 0;
  }
  return GiveBackAndKeep(std::move(source), kept, handOff, /*answer=*/false, reconnected);
}

#include "Launcher.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "App.h"
#include "Clipboard.h"
#include "OpenPipe.h"
#include "PollUntil.h"
#include "ProcessHandle.h"
#include "UniqueFd.h"
#if defined(POLLWATCH_HAVE_WAYLAND)
#include "WaylandClipboard.h"
#include "WaylandSelectionSource.h"
#endif
#if defined(POLLWATCH_HAVE_X11)
#include "XClipboard.h"
#include "XDisplay.h"
#include "XSelectionOwner.h"
#else
class XDisplay;
#endif

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace {

using std::chrono::steady_clock;

void Say(const std::string& what) { (void)std::fprintf(stderr, "pollwatch-launch: %s\n", what.c_str()); }

// pollwatch from PATH, in a session of its own: it outlives us, and what a
// terminal does to our caller does not reach it. 0 when it cannot start.
pid_t StartPollwatch() {
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    return 0;
  }
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  static char name[] = "pollwatch";
  char* argv[] = {name, nullptr};
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, name, nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  return started == 0 ? pid : 0;
}

// Ends a pollwatch that never read the hand-off: so ended, it terminates
// nothing. Reaped where it ends within a second; else init's to reap.
void EndUnread(pid_t pollwatch) {
  const ProcessHandle held = ProcessHandle::Open(std::to_string(pollwatch));
  ::kill(pollwatch, SIGTERM);
  if (!held.Held() || held.EndsBy(steady_clock::now() + std::chrono::seconds(1))) {
    ::waitpid(pollwatch, nullptr, held.Held() ? 0 : WNOHANG);
  }
}

// The clipboard's text given back, by a process of our own that owns it
// from now on, as xclip does, until something else is copied. Returns once
// that process owns it, or could not. ours, when given, is the parent's
// connection, which the owner must not keep open.
bool GiveBack(const std::string& text, const XDisplay* ours, bool wayland) {
  UniqueFd readEnd;
  UniqueFd writeEnd;
  if (!OpenPipe(readEnd, writeEnd)) {
    return false;
  }
  const pid_t owner = ::fork();
  if (owner < 0) {
    return false;
  }
  if (owner == 0) {
    // Our connection is the parent's, which is about to go: not ours to
    // use, nor to keep open.
#if defined(POLLWATCH_HAVE_X11)
    if (ours != nullptr) {
      ::close(xcb_get_file_descriptor(ours->Get()));
    }
#else
    (void)ours;
#endif
    readEnd.Reset();
    ::setsid();
#if defined(POLLWATCH_HAVE_WAYLAND)
    if (wayland) {
      const auto owned = [&] {
        (void)!::write(writeEnd.Get(), "1", 1);
        writeEnd.Reset();
      };
      WaylandSelectionSource::Serve(
          Deadline::max(), {{"text/plain;charset=utf-8", text}, {"UTF8_STRING", text}, {"text/plain", text}},
          owned, /*once=*/false);
      ::_exit(0);
    }
#else
    (void)wayland;
#endif
#if defined(POLLWATCH_HAVE_X11)
    const std::unique_ptr<XDisplay> display = XDisplay::Connect(steady_clock::now() + Clipboard::kReadBound);
    const auto atoms = display ? display->Intern({"UTF8_STRING", "text/plain;charset=utf-8"}) : std::nullopt;
    if (!atoms) {
      ::_exit(1);
    }
    XSelectionOwner given(*display, {{(*atoms)[0], text}, {(*atoms)[1], text}});
    if (!given.Owned() || ::write(writeEnd.Get(), "1", 1) != 1) {
      ::_exit(1);
    }
    writeEnd.Reset();
    display->SetDeadline(Deadline::max());
    given.ServeUntilTaken();
    ::_exit(0);
#else
    ::_exit(1);
#endif
  }
  writeEnd.Reset();
  char owned = 0;
  return PollUntil(readEnd.Get(), POLLIN, steady_clock::now() + Clipboard::kReadBound) &&
         ::read(readEnd.Get(), &owned, 1) == 1;
}

// What every road ends with: a pollwatch that did not read is ended, the
// earlier text goes back, and the status says whether the pair arrived.
int Finish(bool read, pid_t pollwatch, const std::optional<std::string>& previous, const XDisplay* ours,
           bool wayland) {
  if (!read) {
    EndUnread(pollwatch);
    Say("pollwatch did not read the hand-off in time; it was ended, and nothing was terminated");
  }
  if (previous && !previous->empty() && !GiveBack(*previous, ours, wayland)) {
    Say("the clipboard's earlier text could not be given back");
  }
  return read ? 0 : Launcher::kNotRead;
}

}  // namespace

int Launcher::Run() {
  if (const std::optional<int> status = RunOnWayland()) {
    return *status;
  }
  return RunOnX11();
}

std::optional<int> Launcher::RunOnWayland() const {
#if defined(POLLWATCH_HAVE_WAYLAND)
  // The text the clipboard holds now, to give back once pollwatch has read;
  // no route there, and the X display is the one left.
  ClipboardRead earlier =
      WaylandClipboard::Read(steady_clock::now() + Clipboard::kReadBound, Clipboard::kReadCap);
  if (!earlier.Routed()) {
    return std::nullopt;
  }
  const std::optional<std::string> previous = std::move(earlier).Value();
  bool owned = false;
  pid_t pollwatch = 0;
  // Wayland does not say who receives: the first receive of the type is
  // taken for pollwatch's, the one reader that asks for it.
  const WaylandSelectionSource::Outcome outcome = WaylandSelectionSource::Serve(
      steady_clock::now() + Clipboard::kReadBound + std::chrono::seconds(1),
      {{App::kHandOffType, arguments_.watched + "," + arguments_.target}},
      [&] {
        owned = true;
        pollwatch = StartPollwatch();
      },
      /*once=*/true);
  if (outcome == WaylandSelectionSource::Outcome::kNoRoute) {
    return std::nullopt;
  }
  if (!owned) {
    Say("cannot take the Wayland clipboard");
    return kNoClipboard;
  }
  if (pollwatch == 0) {
    Say("cannot start pollwatch: is it on PATH?");
    return kNoPollwatch;
  }
  return Finish(outcome == WaylandSelectionSource::Outcome::kServed, pollwatch, previous, nullptr,
                /*wayland=*/true);
#else
  return std::nullopt;
#endif
}

int Launcher::RunOnX11() const {
  const char* named = std::getenv("DISPLAY");
  if (named == nullptr || *named == '\0') {
    Say("no display to hand off through: neither a Wayland compositor with data-control nor DISPLAY");
    return kNoClipboard;
  }
#if defined(POLLWATCH_HAVE_X11)
  // The text the clipboard holds now, to give back once pollwatch has read.
  const std::optional<std::string> previous =
      XClipboard::Read(steady_clock::now() + Clipboard::kReadBound, Clipboard::kReadCap).Value();
  const std::unique_ptr<XDisplay> display = XDisplay::Connect(steady_clock::now() + Clipboard::kReadBound);
  const auto atoms = display ? display->Intern({App::kHandOffType}) : std::nullopt;
  if (!atoms) {
    Say(std::string("cannot reach the X display ") + named);
    return kNoClipboard;
  }
  XSelectionOwner owner(*display, {{(*atoms)[0], arguments_.watched + "," + arguments_.target}});
  if (!owner.Owned()) {
    Say("cannot take the clipboard");
    return kNoClipboard;
  }
  const pid_t pollwatch = StartPollwatch();
  if (pollwatch == 0) {
    Say("cannot start pollwatch: is it on PATH?");
    return kNoPollwatch;
  }
  // Its read's own bound, and a second for it to start; once it has begun
  // to read (it asks for the list of types first), its whole bound from
  // then, however long a busy machine took to start it.
  display->SetDeadline(steady_clock::now() + Clipboard::kReadBound + std::chrono::seconds(1));
  const auto begun = [&](pid_t requestor) {
    if (requestor == pollwatch) {
      display->SetDeadline(steady_clock::now() + Clipboard::kReadBound + std::chrono::milliseconds(100));
    }
  };
  // To that pollwatch alone, where the server says who asks. Through
  // XWayland the one who asks is the compositor's bridge, on pollwatch's
  // behalf: there, whoever asks for the type.
  const bool bridged = std::getenv("WAYLAND_DISPLAY") != nullptr;
  const bool read = owner.ServeOne(
      [pollwatch, bridged](pid_t requestor) { return bridged || requestor == 0 || requestor == pollwatch; },
      begun);
  return Finish(read, pollwatch, previous, display.get(), /*wayland=*/false);
#else
  Say("built without X11: no Wayland compositor with data-control to hand off through");
  return kNoClipboard;
#endif
}

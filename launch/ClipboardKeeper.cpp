#include "ClipboardKeeper.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "HandOffCopy.h"
#include "InheritedDescriptors.h"
#include "LaunchBounds.h"
#include "ProcessTitle.h"
#include "Say.h"
#include "WaylandDisplay.h"
#include "WaylandSelectionSource.h"

[[noreturn]] void KeepInBackground(WaylandSelectionSource& source, const ClipboardContents& kept,
                                   const std::string& handOff, LaunchEnding ending) {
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
  // A manager that copies every type may come a moment late with its copy
  // of the hand-off, taken before the clipboard was given back: that is
  // no newer copy of the user's, and the user's content is owned again,
  // kKeeperRetakes times at the most. The keeper ends only once it owns
  // nothing: its end would empty a clipboard it holds, so after its last
  // retake it serves on until somebody takes the clipboard, whatever they
  // hold.
  for (int retaken = 0;;) {
    source.Display().SetDeadline(Deadline::max());
    const WaylandSelectionSource::Outcome outcome = source.Serve();
    if (outcome == WaylandSelectionSource::Outcome::kWoken) {
      continue;
    }
    if (outcome != WaylandSelectionSource::Outcome::kTaken || retaken == LaunchBounds::kKeeperRetakes ||
        !ClipboardHoldsHandOffOf(handOff, std::chrono::steady_clock::now() + std::chrono::seconds(5))) {
      break;
    }
    source.Display().SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    if (!source.Own(kept)) {
      break;
    }
    ++retaken;
  }
  ::_exit(0);
}

#include "framework/system/TerminalSignals.h"

#include <unistd.h>

#include <csignal>
#include <initializer_list>

void LeaveTerminalSession() {
  // What the starter ignored or blocked is not ours to keep: a watchdog
  // that a plain kill cannot end would be one nobody can stop but by
  // SIGKILL, and a caller that ignores SIGTERM hands that on unasked.
  sigset_t ours;
  sigemptyset(&ours);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGTSTP}) {
    sigaddset(&ours, signal);
  }
  (void)::sigprocmask(SIG_UNBLOCK, &ours, nullptr);
  (void)std::signal(SIGTERM, SIG_DFL);
  // A session's leader already (its launcher saw to that) is out of reach
  // as it is.
  if (::setsid() >= 0 || ::getsid(0) == ::getpid()) {
    // Away from the terminal, only someone who means it sends these.
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTSTP}) {
      (void)std::signal(signal, SIG_DFL);
    }
    return;
  }
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTSTP}) {
    (void)std::signal(signal, SIG_IGN);
  }
}

#include "framework/system/ChildSignals.h"

#include <csignal>

void TakeDefaultChildSignals() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  (void)::sigaction(SIGCHLD, &standard, nullptr);
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  (void)::sigprocmask(SIG_UNBLOCK, &child, nullptr);
}

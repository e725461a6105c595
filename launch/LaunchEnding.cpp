#include "launch/LaunchEnding.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

void Leave(LaunchEnding ending) {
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

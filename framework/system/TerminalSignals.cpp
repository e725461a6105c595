#include "TerminalSignals.h"

#include <unistd.h>

#include <csignal>
#include <initializer_list>

void LeaveTerminalSession() {
  if (::setsid() >= 0) {
    return;
  }
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTSTP}) {
    (void)std::signal(signal, SIG_IGN);
  }
}

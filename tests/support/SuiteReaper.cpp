// Runs a test suite (its command line is this program's arguments) as a
// subreaper, so that whatever the suite's processes leave running, a test
// that failed, timed out or was killed above all, comes here when its
// parent goes. Once the suite has ended, what is still running is listed
// and killed, and the run fails: nothing of the tests outlives them.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/Leftovers.h"

namespace {

// The suite while its number is still its own: set to 0 before it is
// reaped (the handler runs on this one thread, so it sees either the
// zombie's number or none), so that no signal is ever forwarded to a
// number that may have gone to another process.
volatile sig_atomic_t gSuite = 0;

// A SIGTERM is the suite's to act on; this one waits for it. A Ctrl+C
// reaches the suite from the terminal itself.
void Forward(int signal) {
  if (gSuite > 0) {
    ::kill(gSuite, signal);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COMMAND [ARG]...\n", argv[0]);
    return 2;
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  struct sigaction forward {};
  forward.sa_handler = Forward;
  ::sigaction(SIGTERM, &forward, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, nullptr);
  const pid_t suite = ::fork();
  if (suite < 0) {
    std::perror("fork");
    return 71;
  }
  if (suite == 0) {
    struct sigaction initial {};
    initial.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &initial, nullptr);
    ::sigaction(SIGTERM, &initial, nullptr);
    ::execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    ::_exit(127);
  }
  gSuite = suite;
  // Its end waited for without reaping it: until the reap, its zombie
  // keeps the number, and a forwarded signal can reach nobody else.
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(suite), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  gSuite = 0;
  int status = 0;
  while (::waitpid(suite, &status, 0) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A moment for what is on its way out already.
  const std::vector<std::string> left = EndLeftovers(std::chrono::seconds(3));
  if (left.empty()) {
    return code;
  }
  std::fprintf(stderr, "\nStill running once the tests had ended, now killed:\n");
  for (const std::string& line : left) {
    std::fprintf(stderr, "  %s\n", line.c_str());
  }
  return code != 0 ? code : 1;
}

#include "bench/MinimalListing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;  // NOLINT(readability-redundant-declaration)

bool RunMinimalListing() {
  int fds[2];
  // The copy made on the child's stdout loses the close-on-exec flag, so that one alone survives
  // the exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  static char ps[] = "ps";
  static char ax[] = "ax";
  char* argv[] = {ps, ax, nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, ps, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  static std::array<char, 65536> buffer;
  // Ends only because our own write end is closed by now.
  while (rc == 0) {
    const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
    if (n == 0 || (n < 0 && errno != EINTR)) {
      break;
    }
  }
  ::close(fds[0]);
  if (rc == 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // Tells that ps was started, not how it exited.
  return rc == 0;
}

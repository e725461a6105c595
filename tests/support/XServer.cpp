#include "XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

constexpr int kDisplayFd = 3;
constexpr int kStartTimeoutMs = 30000;

}  // namespace

XServer::XServer() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char xvfb[] = "Xvfb";
  char displayFd[] = "-displayfd";
  char fd[] = "3";
  char noListen[] = "-nolisten";
  char tcp[] = "tcp";
  char screen[] = "-screen";
  char zero[] = "0";
  char geometry[] = "1280x800x24";
  char* argv[] = {xvfb, displayFd, fd, noListen, tcp, screen, zero, geometry, nullptr};
  const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start Xvfb");
  }
  std::string number;
  pollfd ready{fds[0], POLLIN, 0};
  for (;;) {
    const int polled = ::poll(&ready, 1, kStartTimeoutMs);
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    char c = 0;
    if (polled <= 0 || ::read(fds[0], &c, 1) != 1 || c == '\n') {
      break;
    }
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  display_ = ":" + number;
  const char* old = std::getenv("DISPLAY");
  hadDisplay_ = old != nullptr;
  savedDisplay_ = hadDisplay_ ? old : "";
  ::setenv("DISPLAY", display_.c_str(), 1);
}

XServer::~XServer() {
  if (hadDisplay_) {
    ::setenv("DISPLAY", savedDisplay_.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
  ::kill(pid_, SIGTERM);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

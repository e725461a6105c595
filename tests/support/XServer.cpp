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
#include <string>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

constexpr int kDisplayFd = 3;
constexpr int kStartTimeoutMs = 30000;
constexpr int kFirstDisplay = 1000;
constexpr int kDisplays = 30000;
constexpr int kStride = 7919;
constexpr int kAttempts = 5;

// Xvfb on display number, told to write that number to kDisplayFd once it
// accepts clients. Returns its PID, or -1 when it did not come up.
pid_t StartXvfb(int number) {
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
  std::string display = ":" + std::to_string(number);
  std::string args[] = {"Xvfb",    display, "-displayfd", std::to_string(kDisplayFd), "-nolisten", "tcp",
                        "-screen", "0",     "1280x800x24"};
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start Xvfb");
  }
  std::string written;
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
    written += c;
  }
  ::close(fds[0]);
  if (written != std::to_string(number)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

}  // namespace

XServer::XServer() {
  // Not the first free number, which -displayfd alone would take: tests run
  // side by side, and an Xvfb that is just shutting down removes the socket
  // of a new one that took its number. PIDs are not reused soon.
  for (int attempt = 0; attempt < kAttempts && pid_ < 0; ++attempt) {
    const int number = kFirstDisplay + static_cast<int>((::getpid() + attempt * kStride) % kDisplays);
    pid_ = StartXvfb(number);
    display_ = ":" + std::to_string(number);
  }
  if (pid_ < 0) {
    throw std::runtime_error("Xvfb did not start");
  }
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

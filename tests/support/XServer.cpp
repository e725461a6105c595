#include "XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kFirstDisplay = 1000;
constexpr int kDisplays = 30000;
constexpr int kStride = 7919;
constexpr int kAttempts = 5;

// ":N". Built up in place: GCC 12 misreads ":" + text at -O3 as an
// overlapping copy.
std::string DisplayName(int number) {
  std::string name = ":";
  name += std::to_string(number);
  return name;
}

// Xvfb on display number, told to write that number to the passed
// descriptor once it accepts clients; null when it did not come up.
std::unique_ptr<ChildProcess> StartXvfb(int number) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  auto xvfb = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", DisplayName(number), "-displayfd",
                               std::to_string(ChildProcess::kPassedFd), "-nolisten", "tcp", "-screen", "0",
                               "1280x800x24"},
      "/dev/null", "/dev/null", fds[1]);
  ::close(fds[1]);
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
    return nullptr;  // killed and reaped on the way out
  }
  return xvfb;
}

}  // namespace

XServer::XServer() {
  // Not the first free number, which -displayfd alone would take: tests run
  // side by side, and an Xvfb that is just shutting down removes the socket
  // of a new one that took its number. PIDs are not reused soon.
  for (int attempt = 0; attempt < kAttempts && !xvfb_; ++attempt) {
    const int number = kFirstDisplay + static_cast<int>((::getpid() + attempt * kStride) % kDisplays);
    xvfb_ = StartXvfb(number);
    display_ = DisplayName(number);
  }
  if (!xvfb_) {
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
  xvfb_->KillAndReap(SIGTERM);
}

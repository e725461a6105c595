#include "tests/support/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/system/OpenPipe.h"
#include "framework/system/UniqueFd.h"

namespace {

constexpr int kStartTimeoutMs = 30000;
// Above the numbers that desktops and XWayland take, counting from 0.
constexpr int kFirstDisplay = 1000;
constexpr int kLastDisplay = 9999;
constexpr int kStartTries = 5;

// ":N". Built up in place: GCC 12 misreads ":" + text at -O3 as an
// overlapping copy.
std::string DisplayName(int number) {
  std::string name = ":";
  name += std::to_string(number);
  return name;
}

// Something holds the number, or held it and did not clean up: a server's
// lock file or its socket is there.
bool DisplayTaken(int number) {
  const std::string n = std::to_string(number);
  std::error_code ignored;
  return std::filesystem::exists("/tmp/.X" + n + "-lock", ignored) ||
         std::filesystem::exists("/tmp/.X11-unix/X" + n, ignored);
}

// A client gets through to the server on that number: the test's own
// clients will.
bool Reachable(int number) {
  xcb_connection_t* connection = xcb_connect(DisplayName(number).c_str(), nullptr);
  const bool reached = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reached;
}

// Xvfb on display number, told to write that number to the passed
// descriptor once it accepts clients; null when it did not come up.
std::unique_ptr<ChildProcess> StartXvfb(int number, const std::vector<std::string>& extra) {
  // Owned from here on, whatever starting Xvfb throws.
  UniqueFd readEnd;
  UniqueFd writeEnd;
  if (!OpenPipe(readEnd, writeEnd)) {
    throw std::runtime_error("no pipe for Xvfb");
  }
  // -noreset: by default a server resets whenever its last client goes,
  // and drops whatever connects meanwhile. Tests connect and disconnect
  // all the time (every xclip -o, every query), so one that connected
  // just then found the display gone ("Can't open display"), or its read
  // failed at once.
  std::vector<std::string> argv{
      "Xvfb",     DisplayName(number), "-displayfd", std::to_string(ChildProcess::kPassedFd),
      "-noreset", "-nolisten",         "tcp",        "-screen",
      "0",        "1280x800x24"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto xvfb = std::make_unique<ChildProcess>(argv, "/dev/null", "/dev/null", writeEnd.Get());
  writeEnd.Reset();
  std::string written;
  pollfd ready{readEnd.Get(), POLLIN, 0};
  for (;;) {
    const int polled = ::poll(&ready, 1, kStartTimeoutMs);
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    char c = 0;
    if (polled <= 0 || ::read(readEnd.Get(), &c, 1) != 1 || c == '\n') {
      break;
    }
    written += c;
  }
  if (written != std::to_string(number) || !Reachable(number)) {
    return nullptr;  // killed and reaped on the way out
  }
  return xvfb;
}

}  // namespace

// Every test's server starts and stops under one lock that all of them
// share. A server that is shutting down removes its lock file first and its
// socket after: a new one that took the number in between would lose its
// socket, and its clients could not connect ("Can't open display").
XServer::DisplayLock::DisplayLock()
    // Read-only is enough for flock, and opens a lock file that another
    // user made (0644 by the umask) as well as one of our own.
    : fd_(::open("/tmp/pollwatch-test-displays.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0666)) {
  if (fd_ < 0) {
    throw std::runtime_error("cannot open the display lock");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd_);
      throw std::runtime_error("the display lock was held for a minute");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

XServer::DisplayLock::~DisplayLock() { ::close(fd_); }

XServer::XServer(const std::vector<std::string>& extra) {
  {
    const DisplayLock lock;
    // A number that looked free may be held where it does not show (an
    // abstract socket): the next is tried, a few times; a server that does
    // not start for another reason would not start on any number, and the
    // lock is held meanwhile.
    int tries = 0;
    for (int number = kFirstDisplay; number <= kLastDisplay && !xvfb_ && tries < kStartTries; ++number) {
      if (!DisplayTaken(number)) {
        ++tries;
        xvfb_ = StartXvfb(number, extra);
        display_ = DisplayName(number);
      }
    }
  }
  if (!xvfb_) {
    throw std::runtime_error("Xvfb did not start");
  }
  const char* old = std::getenv("DISPLAY");
  hadDisplay_ = old != nullptr;
  savedDisplay_ = hadDisplay_ ? old : "";
  ::setenv("DISPLAY", display_.c_str(), 1);
}

void XServer::End() {
  if (ended_) {
    return;
  }
  ended_ = true;
  try {
    const DisplayLock lock;
    ::kill(xvfb_->Pid(), SIGTERM);
    if (!xvfb_->WaitFor(std::chrono::seconds(10))) {
      xvfb_->KillAndReap(SIGKILL);
    }
  } catch (...) {
    xvfb_->KillAndReap(SIGKILL);  // no lock to be had: at least nothing is left running
  }
}

XServer::~XServer() {
  if (hadDisplay_) {
    ::setenv("DISPLAY", savedDisplay_.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
  // Said, for a test that failed: its X clients could not have connected.
  if (const auto ended = xvfb_->WaitFor(std::chrono::milliseconds(0)); ended && !ended_) {
    std::fprintf(stderr, "Xvfb on %s had ended before the tests were done (wait status %d)\n",
                 display_.c_str(), *ended);
  }
  End();
}

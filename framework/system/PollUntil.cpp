#include "PollUntil.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace {

int MsUntil(Deadline deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

// 0 when poll timed out, else whether the descriptor is ready.
int PollOnce(int fd, short events, int timeoutMs) {
  for (;;) {
    pollfd ready{fd, events, 0};
    const int polled = ::poll(&ready, 1, timeoutMs);
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    if (polled == 0) {
      return 0;
    }
    return polled > 0 && (ready.revents & (events | POLLHUP)) != 0 ? 1 : -1;
  }
}

}  // namespace

bool PollUntil(int fd, short events, Deadline deadline) {
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    // A time-out goes round again: poll's clock may stop a little short of
    // ours, or the wait may have been cut at the 60 s that one poll takes.
    if (const int polled = PollOnce(fd, events, MsUntil(deadline)); polled != 0) {
      return polled > 0;
    }
  }
}

bool ReadyNow(int fd, short events) { return PollOnce(fd, events, 0) > 0; }

/*
 * Waits against a fixed deadline, working out the time left before each poll, so interruptions do
 * not restart the wait.
 */
#include "PollUntil.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace {

int MsUntil(Deadline deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  // A negative timeout would make poll wait forever, so a past deadline becomes 0.
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

}  // namespace

bool PollUntil(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd ready{fd, events, 0};
    const int polled = ::poll(&ready, 1, MsUntil(deadline));
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    return polled > 0 && (ready.revents & (events | POLLHUP)) != 0;
  }
}

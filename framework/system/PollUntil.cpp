#include "framework/system/PollUntil.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

namespace {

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

int PollTimeoutMs(Deadline deadline) {
  if (deadline == Deadline::max()) {
    return -1;
  }
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

bool PollUntil(int fd, short events, Deadline deadline) {
  return PollUntilOrWoken(fd, events, {}, deadline) == Readiness::kReady;
}

bool ReadyNow(int fd, short events) { return PollOnce(fd, events, 0) > 0; }

Readiness PollUntilOrWoken(int fd, short events, std::span<const int> wake, Deadline deadline) {
  // On the stack for the few that are ever watched: a wait on every run
  // of a command should cost no allocation.
  constexpr std::size_t kInPlace = 4;
  std::array<pollfd, kInPlace> inPlace{};
  std::vector<pollfd> onHeap;
  if (wake.size() >= kInPlace) {
    onHeap.resize(wake.size() + 1);
  }
  const std::span<pollfd> watched =
      onHeap.empty() ? std::span<pollfd>(inPlace).first(wake.size() + 1) : std::span<pollfd>(onHeap);
  for (std::size_t i = 0; i < wake.size(); ++i) {
    watched[i] = {wake[i], POLLIN, 0};
  }
  watched.back() = {fd, events, 0};
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return Readiness::kNot;
    }
    for (pollfd& p : watched) {
      p.revents = 0;
    }
    // A time-out goes round again: poll's clock may stop a little short of
    // ours, or the wait may have been cut at the 60 s that one poll takes.
    const int polled = ::poll(watched.data(), watched.size(), PollTimeoutMs(deadline));
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    if (polled < 0) {
      return Readiness::kNot;
    }
    for (std::size_t i = 0; i + 1 < watched.size(); ++i) {
      if (watched[i].revents != 0) {
        return Readiness::kWoken;
      }
    }
    if (const short seen = watched.back().revents; seen != 0) {
      return (seen & (events | POLLHUP)) != 0 ? Readiness::kReady : Readiness::kNot;
    }
  }
}

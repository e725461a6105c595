#include "guard/GuardedPair.h"

#include <poll.h>

#include <chrono>
#include <thread>
#include <utility>

#include "framework/system/PollUntil.h"

namespace {

// Where a process is not held, /dev/null stands in its handle's place, and
// stays: the guard's descriptors are the ones it was given, from its start
// to its end, whenever anyone looks.
ProcessHandle Taken(bool held, int fd) { return held ? ProcessHandle::Adopt(UniqueFd(fd)) : ProcessHandle{}; }

constexpr std::chrono::milliseconds kPeriod{1000};

}  // namespace

GuardedPair::GuardedPair(GuardMessages pair)
    : pair_(std::move(pair)),
      watched_(Taken(pair_.watchedHeld, GuardMessages::kWatchedFd)),
      target_(Taken(pair_.targetHeld, GuardMessages::kTargetFd)) {}

bool GuardedPair::HoldsWhatItWasGiven() const {
  return (!pair_.watchedHeld || watched_.Names(pair_.watched)) &&
         (!pair_.targetHeld || target_.Names(pair_.target));
}

void GuardedPair::WaitForNextFiring() const {
  const Deadline next = std::chrono::steady_clock::now() + kPeriod;
  // Once ended, the watched process's pidfd stays readable: a wait on it
  // would no longer wait.
  if (watched_.Held() && !watched_.Ended()) {
    (void)PollUntil(watched_.Descriptor(), POLLIN, next);
    return;
  }
  std::this_thread::sleep_until(next);
}

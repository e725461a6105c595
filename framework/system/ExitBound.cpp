#include "framework/system/ExitBound.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {

std::atomic<int>& BoundStatus() {
  static std::atomic<int> status{0};
  return status;
}

void EndNow(int /*signal*/) { ::_exit(BoundStatus().load()); }

}  // namespace

void ExitBound::Arm(std::chrono::seconds after, int status) {
  BoundStatus().store(status);
  struct sigaction ending {};
  ending.sa_handler = EndNow;
  sigemptyset(&ending.sa_mask);
  (void)::sigaction(SIGALRM, &ending, nullptr);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  (void)::sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
  (void)::alarm(static_cast<unsigned>(after.count()));
}

void ExitBound::Disarm() { (void)::alarm(0); }

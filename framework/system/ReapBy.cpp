/*
 * Collects a child's wait status, either by polling without blocking up to a deadline or by
 * blocking until it ends.
 */
#include "framework/system/ReapBy.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

int ReapBy(pid_t pid, Deadline deadline) {
  for (;;) {
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) {
      return status;
    }
    if ((reaped < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      return -1;
    }
    // Only a child still running is slept on; after EINTR it asks again at once.
    if (reaped == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return status;
}

#pragma once

#include <chrono>

// A bound on a step whose end is not this program's to make: a toolkit's
// start-up or teardown, which may wait for a thread that nothing wakes
// (one that could not be created, one blocked on a broken connection).
// Once armed, the process ends with the status given (by _exit: nothing
// more runs) when the time is up, unless the bound is disarmed first.
// One bound at a time, by SIGALRM; arming again replaces it.
class ExitBound {
 public:
  static void Arm(std::chrono::seconds after, int status);
  static void Disarm();
};

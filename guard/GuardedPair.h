#pragma once

#include <string>

#include "framework/system/ProcessHandle.h"
#include "supervision/GuardMessages.h"
#include "supervision/HeldPair.h"

// The pair as the guard holds it once pollwatch has gone: the texts
// pollwatch read, and the processes it held, by the pidfds it passed on.
class GuardedPair {
 public:
  // Takes the pidfds at the guard's descriptors where the pair says they
  // are held, and closes what stands there otherwise.
  explicit GuardedPair(GuardMessages pair);

  [[nodiscard]] HeldPair Pair() const { return {pair_.watched, pair_.target, watched_, target_}; }
  // Whether each process the pair says is held is held here, by a pidfd of
  // the process its PID text names (or of one that has ended since): false
  // where a descriptor stands for anything else, which then must not be
  // acted on.
  [[nodiscard]] bool HoldsWhatItWasGiven() const;

  // Waits for the next firing: a second, cut short by the end of the
  // watched process where it is held and still running.
  void WaitForNextFiring() const;

 private:
  GuardMessages pair_;
  ProcessHandle watched_;
  ProcessHandle target_;
};

// pollwatch-guard: stands by beside pollwatch and carries its job on where
// pollwatch ends unasked (its display gone, a crash, SIGKILL). pollwatch
// starts it once it watches; see GuardProcess.h.
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "GuardWord.h"
#include "GuardedPair.h"
#include "ListingOutage.h"
#include "SupervisionRule.h"

namespace {

// Blocks until pollwatch says a word or its end closes the pipe: true for
// the word.
bool AskedToGo() {
  for (;;) {
    char word = 0;
    const ssize_t got = ::read(GuardWord::kPipeFd, &word, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    return got == 1;
  }
}

}  // namespace

int main() {
  GuardWord pair;
  // A pair that never came whole: pollwatch was ended while it started
  // the guard, and there is nothing to carry on.
  if (!pair.ReadFrom(GuardWord::kPipeFd)) {
    return 0;
  }
  if (AskedToGo()) {
    return 0;
  }
  ::close(GuardWord::kPipeFd);
  GuardedPair guarded(pair);
  ListingOutage outage;
  for (;;) {
    if (const std::optional<int> status = Supervise(guarded.Watched(), guarded.Target(), guarded, outage)) {
      return *status;
    }
    guarded.WaitForNextFiring();
  }
}

// pollwatch-guard: stands by beside pollwatch and carries its job on where
// pollwatch ends unasked (its display gone, a crash, SIGKILL). pollwatch
// starts it once it watches; see GuardProcess.h.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "GuardWord.h"
#include "GuardedPair.h"
#include "ListingOutage.h"
#include "SupervisionRule.h"

namespace {

// What the guard was given is not what pollwatch meant to give it: it
// acts on nothing.
constexpr int kMisplacedStatus = 70;

// What the pipe says next.
enum class Heard { kWatching, kStop, kEnd };

// Blocks until pollwatch says a word or its end closes the pipe. A read
// that fails is no end of pollwatch's: it is asked again a second later
// for as long as pollwatch (our parent) lives, and taken for its end only
// once pollwatch is gone.
Heard NextWord(pid_t pollwatch) {
  for (;;) {
    char word = 0;
    const ssize_t got = ::read(GuardWord::kPipeFd, &word, 1);
    if (got == 1) {
      return word == GuardWord::kWatching ? Heard::kWatching : Heard::kStop;
    }
    if (got == 0) {
      return Heard::kEnd;
    }
    if (errno == EINTR) {
      continue;
    }
    if (::getppid() != pollwatch) {
      return Heard::kEnd;
    }
    (void)::poll(nullptr, 0, 1000);
  }
}

bool IsPipe(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

}  // namespace

int main() {
  const pid_t pollwatch = ::getppid();
  if (!IsPipe(GuardWord::kPipeFd)) {
    return kMisplacedStatus;
  }
  GuardWord pair;
  // A pair that never came whole: pollwatch was ended while it started
  // the guard, and there is nothing to carry on.
  if (!pair.ReadFrom(GuardWord::kPipeFd)) {
    return 0;
  }
  GuardedPair guarded(pair);
  if (!guarded.HoldsWhatItWasGiven()) {
    return kMisplacedStatus;
  }
  // Until pollwatch has said it watches, its end is no cue: its starter
  // knows it ended, and may have started another for the same pair.
  if (NextWord(pollwatch) != Heard::kWatching || NextWord(pollwatch) != Heard::kEnd) {
    return 0;
  }
  ::close(GuardWord::kPipeFd);
  ListingOutage outage;
  for (;;) {
    if (const std::optional<int> status = Supervise(guarded.Watched(), guarded.Target(), guarded, outage)) {
      return *status;
    }
    guarded.WaitForNextFiring();
  }
}

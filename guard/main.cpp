// pollwatch-guard: stands by beside pollwatch and carries its job on where
// pollwatch ends unasked (its display gone, a crash, SIGKILL). pollwatch
// starts it once it watches; see GuardProcess.h.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/system/CommandLine.h"
#include "framework/system/ExitStatus.h"
#include "framework/system/SystemLog.h"
#include "guard/GuardedPair.h"
#include "supervision/GuardMessages.h"
#include "supervision/ListingOutage.h"
#include "supervision/SupervisionRule.h"
#include "supervision/UndoneJob.h"

namespace {

constexpr const char* kUsage = "usage: pollwatch-guard (started by pollwatch, never by hand)\n";

constexpr const char* kHelp =
    "Stands by beside the pollwatch that started it, and carries its job on\n"
    "where pollwatch ends unasked. It is given its pair by pollwatch alone.\n"
    "\n"
    "See pollwatch(1).\n";

// What the pipe says next.
enum class Heard { kWatching, kUndecided, kDecided, kStop, kEnd };

Heard Message(char message) {
  switch (message) {
    case GuardMessages::kWatching:
      return Heard::kWatching;
    case GuardMessages::kUndecided:
      return Heard::kUndecided;
    case GuardMessages::kDecided:
      return Heard::kDecided;
    default:
      return Heard::kStop;
  }
}

// Blocks until pollwatch says a message or its end closes the pipe. A read
// that fails is no end of pollwatch's: it is asked again a second later
// for as long as pollwatch (our parent) lives, and taken for its end only
// once pollwatch is gone.
Heard NextMessage(pid_t pollwatch) {
  for (;;) {
    char message = 0;
    const ssize_t got = ::read(GuardMessages::kPipeFd, &message, 1);
    if (got == 1) {
      return Message(message);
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

// One line to the system log: nobody reads the guard's status, since
// nobody but init is left to reap it.
void Log(SystemLog::Level level, const GuardMessages& pair, std::optional<int> status,
         std::string_view cause) {
  (void)SystemLog::Write(level, "pollwatch-guard", UndoneJobLine(pair.watched, pair.target, status, cause));
}

bool IsPipe(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  // pollwatch starts it with no arguments; a person trying it out gets an
  // answer, not a guard.
  if (const std::optional<int> answered = AnswerNoArguments(
          "pollwatch-guard", std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), kUsage,
          kHelp)) {
    return *answered;
  }
  const pid_t pollwatch = ::getppid();
  // What the guard was given is not what pollwatch meant to give it: it
  // acts on nothing.
  if (!IsPipe(GuardMessages::kPipeFd)) {
    return ExitStatus::kSoftware;
  }
  GuardMessages pair;
  // A pair that never came whole: pollwatch was ended while it started
  // the guard, and there is nothing to carry on.
  if (!pair.ReadFrom(GuardMessages::kPipeFd)) {
    return 0;
  }
  GuardedPair guarded(pair);
  if (!guarded.HoldsWhatItWasGiven()) {
    Log(SystemLog::Level::kError, pair, ExitStatus::kSoftware,
        "the process handles pollwatch passed on name other processes than the pair's; nothing was done");
    return ExitStatus::kSoftware;
  }
  // Until pollwatch has said it watches, its end is no cue: its starter
  // knows it ended, and may have started another for the same pair.
  bool watching = false;
  ListingOutage outage;
  for (Heard heard = NextMessage(pollwatch); heard != Heard::kEnd; heard = NextMessage(pollwatch)) {
    if (heard == Heard::kStop) {
      return 0;
    }
    watching = watching || heard == Heard::kWatching;
    // Heard as it is said: the guard blocks on the pipe meanwhile.
    if (heard == Heard::kUndecided) {
      outage.UndecidedSince(ListingOutage::Clock::now());
    } else if (heard == Heard::kDecided) {
      outage.Decided();
    }
  }
  if (!watching) {
    return 0;
  }
  ::close(GuardMessages::kPipeFd);
  Log(SystemLog::Level::kNotice, pair, std::nullopt,
      "pollwatch ended unasked (its display gone, a crash, a signal): its guard carries the job on");
  for (;;) {
    if (const std::optional<int> status = Supervise(guarded.Pair(), outage)) {
      if (const std::optional<std::string> cause = SupervisionEndCause(*status)) {
        Log(SystemLog::Level::kError, pair, *status, *cause);
      }
      return *status;
    }
    guarded.WaitForNextFiring();
  }
}

#pragma once

#include <span>

#include "framework/system/Deadline.h"

// poll()'s time-out for a wait until the deadline: what is left of it in
// whole milliseconds, rounded up, at most 60 s (a longer wait goes round
// again); 0 once it has passed; -1, for ever, for Deadline::max().
int PollTimeoutMs(Deadline deadline);

// poll() on one descriptor until it is ready for events or the deadline
// passes, EINTR retried. A hang-up counts as ready: it is how the other end
// says EOF, and that has to be read. False on an error, and false once the
// deadline has passed even when the descriptor is ready: a source that keeps
// sending would otherwise keep a loop of such waits going for ever.
bool PollUntil(int fd, short events, Deadline deadline);

// Whether the descriptor is ready for events now, without waiting.
bool ReadyNow(int fd, short events);

// What PollUntilOrWoken saw first.
enum class Readiness {
  kReady,  // the descriptor is ready
  kWoken,  // one of the wake descriptors is readable (or hung up)
  kNot,    // the deadline passed, or poll failed
};

// As PollUntil, but gives way as soon as any of wake is readable: a wait
// on a connection that something else may have to cut short (a signal's
// pipe, a process's end, a message from a child). Wake comes first when
// both are ready, so that a busy connection cannot keep it waiting.
Readiness PollUntilOrWoken(int fd, short events, std::span<const int> wake, Deadline deadline);

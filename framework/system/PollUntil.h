#pragma once

#include "Deadline.h"

// poll() on one descriptor until it is ready for events or the deadline
// passes, EINTR retried. A hang-up counts as ready: it is how the other end
// says EOF, and that has to be read. False on an error, and false once the
// deadline has passed even when the descriptor is ready: a source that keeps
// sending would otherwise keep a loop of such waits going for ever.
bool PollUntil(int fd, short events, Deadline deadline);

// Whether the descriptor is ready for events now, without waiting.
bool ReadyNow(int fd, short events);

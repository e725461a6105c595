#pragma once

#include <sys/types.h>

#include "framework/system/Deadline.h"

// Reaps the child pid once it has ended, asking every few milliseconds
// until the deadline (one that has passed asks once): for a child whose end
// cannot be waited for beside anything else. Its wait status, or -1 at the
// deadline, or where it is no child of ours to reap.
int ReapBy(pid_t pid, Deadline deadline);

// Waits for the child pid to end and reaps it, EINTR retried: for a child
// that ends at once, or is ended first. Its wait status, or -1 where it is
// no child of ours to reap.
int Reap(pid_t pid);

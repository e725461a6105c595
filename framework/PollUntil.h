#pragma once

#include <chrono>

// The moment by which a bounded wait gives up.
using Deadline = std::chrono::steady_clock::time_point;

// poll() on one descriptor until it is ready for events or the deadline
// passes, EINTR retried. A hang-up counts as ready: it is how the other end
// says EOF, and that has to be read. False at the deadline or on an error.
bool PollUntil(int fd, short events, Deadline deadline);

#pragma once

#include <chrono>
#include <string>

#include "process/TerminationOutcome.h"

// How long kill may take before it is ended and the request counts as not
// made: kill returns at once, but one stuck (a file system that hangs its
// exec, a stopped process group) must not hold the watchdog.
inline constexpr std::chrono::milliseconds kTerminationTimeLimit{5000};

// Asks the process with this PID text to terminate: "kill" with the text as
// its one argument, the default signal, SIGTERM, within
// kTerminationTimeLimit, in the C locale. kRequested where kill exited 0,
// kRefused where it exited 1 saying that the system refused (not
// permitted, or no such process), kNotMade for every other end: not
// started, exited otherwise (127: its loader failed), killed by a signal,
// or past the limit. Only a PID text just seen as a listing's first field
// may come here: kill reads "0" as its own process group and "-1" as every
// process it may signal.
[[nodiscard]] TerminationOutcome RequestTermination(const std::string& pid);

#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

// For tests that need a process number to pass to another process on
// purpose: inside a PID namespace of their own (TestMain.cpp makes one),
// the next number handed out can be chosen.

// True when this process is PID 1 of such a namespace.
[[nodiscard]] bool InPrivatePidNamespace();

// Starts argv with the PID pid, which must be free. Something else of the
// namespace's may fork in between and take the number first (pollwatch
// runs ps every second): then the newcomer is ended and it is tried again.
// Throws when the number cannot be had.
std::unique_ptr<ChildProcess> StartWithPid(pid_t pid, const std::vector<std::string>& argv,
                                           const std::filesystem::path& out = "/dev/null");

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One binary can play the processes its tests need. Started with the
// arguments from TargetArgv, it plays a target process instead of running
// tests: it writes the ready file once its SIGTERM handler is in place, and
// for each SIGTERM appends the CLOCK_MONOTONIC time in nanoseconds to the
// record file. A plain target then exits 0; a stubborn one keeps running.
std::vector<std::string> TargetArgv(bool stubborn, const std::filesystem::path& record,
                                    const std::filesystem::path& ready);

// Call first thing in main: the exit status when argv asked for a role.
std::optional<int> PlayRoleIfAsked(int argc, char** argv);

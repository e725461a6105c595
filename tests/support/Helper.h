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

// Plays a launcher as a terminal starts one: it leads its own process
// group (the caller starts it so) with the default signal dispositions.
// Once pidFile + ".ready" exists, it waits for SIGUSR1; then it starts the program at programPath in its
// group, with its own stdio, writes that child's PID to pidFile, and waits to be ended.
std::vector<std::string> LauncherArgv(const std::filesystem::path& programPath,
                                      const std::filesystem::path& pidFile);

// Plays the helper of ProcessCrowd: forks size children that sleep, writes
// the ready file, and on SIGTERM kills and reaps them all and exits.
std::vector<std::string> CrowdArgv(int size, const std::filesystem::path& ready);

// Plays an X client as a desktop's applications are: connected to the
// current DISPLAY (the ready file written once it is), it waits for the
// connection to break, then lingers for lingerMs (saving its state, say)
// and exits 0.
std::vector<std::string> XClientArgv(int lingerMs, const std::filesystem::path& ready);

// An argv prefix that runs a command as it would run in a sandbox whose
// seccomp filter refuses pidfd_open (ENOSYS): the command and whatever it
// starts can have no pidfd.
std::vector<std::string> WithoutPidfdPrefix();

// An argv prefix that runs a command with SIGALRM blocked, as a starter
// that blocked it leaves it to what it starts.
std::vector<std::string> WithAlarmBlockedPrefix();

// Call first thing in main: the exit status when argv asked for a role.
std::optional<int> PlayRoleIfAsked(int argc, char** argv);

#pragma once

#include <sys/types.h>

#include <set>
#include <string>

// What /proc says of a running process.

// The PIDs of its children, over all its threads.
std::set<pid_t> ChildrenOf(pid_t pid);
// How many descriptors it has open.
int OpenDescriptors(pid_t pid);
// How many of its descriptors are pidfds: processes it holds by identity.
int PidfdsHeld(pid_t pid);
// A number from its status file ("VmRSS", "VmHWM", in KiB), or -1.
long StatusValue(pid_t pid, const std::string& field);

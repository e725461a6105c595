#pragma once

#include <chrono>
#include <string>
#include <vector>

// What this process's descendants are when they should all be gone: given
// the grace to end by themselves, each still running is killed with
// everything it started (as a subreaper, this process inherits what they
// orphan) and reaped. Returns a line for each that had to be killed: its
// PID, its user and its command line.
std::vector<std::string> EndLeftovers(std::chrono::milliseconds grace);

#pragma once

#include <chrono>

// The moment by which a bounded wait gives up.
using Deadline = std::chrono::steady_clock::time_point;

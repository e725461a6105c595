#pragma once

#include <string>
#include <vector>

#include "framework/system/Made.h"

// What pollwatch-launch was asked to hand off: two PIDs written as the
// system writes them.
struct LaunchArguments {
  std::string watched;
  std::string target;

  // "WATCHED,TARGET", as the hand-off and pollwatch's word carry it.
  [[nodiscard]] std::string Pair() const { return watched + "," + target; }
};

// The two arguments, or what is wrong with them: exactly two, each a plain
// decimal PID (digits only, no sign, blank or leading zero, one the kernel
// could hand out).
[[nodiscard]] Made<LaunchArguments, std::string> ParseLaunchArguments(
    const std::vector<std::string>& arguments);

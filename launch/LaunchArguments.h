#pragma once

#include <optional>
#include <string>
#include <vector>

// What pollwatch-launch was asked to hand off: two PIDs written as the
// system writes them.
struct LaunchArguments {
  std::string watched;
  std::string target;

  // "WATCHED,TARGET", as the hand-off and pollwatch's word carry it.
  [[nodiscard]] std::string Pair() const { return watched + "," + target; }
};

// The two arguments, or nothing, with what is wrong with them in error:
// exactly two, each a plain decimal PID (digits only, no sign, blank or
// leading zero, one the kernel could hand out).
[[nodiscard]] std::optional<LaunchArguments> ParseLaunchArguments(const std::vector<std::string>& arguments,
                                                                  std::string& error);

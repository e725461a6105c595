#include "launch/LaunchArguments.h"

#include "framework/system/PlainProcessId.h"
#include "handoff/HandOff.h"

std::optional<LaunchArguments> ParseLaunchArguments(const std::vector<std::string>& arguments,
                                                    std::string& error) {
  if (arguments.size() != 2) {
    error = "two arguments wanted, " + std::to_string(arguments.size()) + " given";
    return std::nullopt;
  }
  for (const std::string& argument : arguments) {
    if (PlainProcessId(argument) == 0) {
      error = "'" + argument + "' is no process ID";
      return std::nullopt;
    }
  }
  if (arguments[1] == HandOff::kInit) {
    error = "PID 1 is init, which is no target";
    return std::nullopt;
  }
  return LaunchArguments{arguments[0], arguments[1]};
}

/*
 * Turns the command line into the watched and target PIDs, kept as strings, or into a message
 * about the first thing wrong with it.
 */
#include "launch/LaunchArguments.h"

#include "framework/system/PlainProcessId.h"
#include "handoff/HandOff.h"

Made<LaunchArguments, std::string> ParseLaunchArguments(const std::vector<std::string>& arguments) {
  using Parsed = Made<LaunchArguments, std::string>;
  if (arguments.size() != 2) {
    return Parsed::Not("two arguments wanted, " + std::to_string(arguments.size()) + " given");
  }
  for (const std::string& argument : arguments) {
    if (PlainProcessId(argument) == 0) {
      return Parsed::Not("'" + argument + "' is no process ID");
    }
  }
  // Only the target is held to this: PID 1 as the watched process is not turned away here.
  if (arguments[1] == HandOff::kInit) {
    return Parsed::Not("PID 1 is init, which is no target");
  }
  return LaunchArguments{arguments[0], arguments[1]};
}

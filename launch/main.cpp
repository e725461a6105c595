#include <cstdio>
#include <string>
#include <vector>

#include "LaunchArguments.h"
#include "Launcher.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string error;
  const std::optional<LaunchArguments> parsed = ParseLaunchArguments(arguments, error);
  if (!parsed) {
    (void)std::fprintf(stderr, "pollwatch-launch: %s\nusage: pollwatch-launch WATCHED_PID TARGET_PID\n",
                       error.c_str());
    return Launcher::kUsage;
  }
  return Launcher(*parsed).Run();
}

// clipboard-keep: keeps the user's Wayland clipboard for one launch of
// pollwatch-launch, from before the launch takes it until it is given back,
// whatever ends the launcher; see KeeperRule.h. The launcher starts it with
// the launch's pair as its one argument, which is what a user knows it by.
#include <sys/socket.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "framework/clipboard/wayland/WaylandDisplay.h"
#include "framework/system/CommandLine.h"
#include "framework/system/ExitStatus.h"
#include "keep/KeeperMessages.h"
#include "keep/KeeperRule.h"

namespace {

constexpr const char* kUsage =
    "usage: clipboard-keep WATCHED,TARGET (started by pollwatch-launch, never by hand)\n";

constexpr const char* kHelp =
    "Keeps the Wayland clipboard's content for one launch of pollwatch-launch\n"
    "and gives it back once the launch is over, whatever ends the launcher.\n"
    "It exits by itself once something else is copied.\n"
    "\n"
    "See pollwatch-launch(1).\n";

bool IsSocket(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const std::optional<int> answered = AnswerHelpOrVersion("clipboard-keep", arguments, kUsage, kHelp)) {
    return *answered;
  }
  if (arguments.size() != 1 || !IsSocket(KeeperMessages::kSocketFd)) {
    (void)std::fputs(kUsage, stderr);
    return ExitStatus::kUsage;
  }
  // A reader that goes away mid-transfer must not take us with it.
  (void)std::signal(SIGPIPE, SIG_IGN);
  // Its output is /dev/null, but what libwayland says is no failure of ours.
  WaylandDisplay::KeepQuiet();
  std::string handOff;
  if (!KeeperMessages::ReceiveHandOff(KeeperMessages::kSocketFd, handOff)) {
    return 0;  // the launcher ended before it said what its hand-off is: nothing was taken
  }
  return KeeperRule::Keep(handOff);
}

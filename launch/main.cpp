#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "framework/system/CommandLine.h"
#include "framework/system/ExitStatus.h"
#include "framework/system/InheritedDescriptors.h"
#include "launch/LaunchArguments.h"
#include "launch/Launcher.h"
#include "launch/Say.h"

namespace {

constexpr const char* kUsage = "usage: pollwatch-launch WATCHED_PID TARGET_PID\n";

constexpr const char* kHelp =
    "Hands WATCHED_PID,TARGET_PID to a pollwatch of its own starting, which\n"
    "ends TARGET_PID (SIGTERM) once WATCHED_PID has ended. Exits 0 once that\n"
    "pollwatch has said it watches; the clipboard is left as it was.\n"
    "\n"
    "  64  the arguments are not two PIDs, or the target is PID 1\n"
    "  69  no X display and no Wayland compositor with data-control, or a\n"
    "      Wayland clipboard that could not be read whole (left as it was)\n"
    "  71  pollwatch could not be started (not on PATH), or the system\n"
    "      refused what a launch needs (descriptors, a process, a thread,\n"
    "      memory, a lock); nothing was taken\n"
    "  75  pollwatch did not say it watches in time; it was ended\n"
    "  128+N  ended by signal N while it waited (143: SIGTERM); the\n"
    "      clipboard was given back\n"
    "\n"
    "See pollwatch-launch(1).\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const std::optional<int> answered = AnswerHelpOrVersion("pollwatch-launch", arguments, kUsage, kHelp)) {
    return *answered;
  }
  const Made<LaunchArguments, std::string> parsed = ParseLaunchArguments(arguments);
  if (!parsed) {
    (void)std::fprintf(stderr, "pollwatch-launch: %s\n%s", parsed.WhyNot().c_str(), kUsage);
    return ExitStatus::kUsage;
  }
  // Nothing we start, and nothing we leave behind, holds what the caller
  // gave us beyond our standard input, output and error.
  MarkInheritedCloseOnExec();
  // A connection handed down by a compositor is one connection, and a
  // launch makes several (its own, its keeper's, its pollwatch's): each
  // would reach WAYLAND_DISPLAY's compositor but the first, which might be
  // another. WAYLAND_DISPLAY alone names the compositor for all of them.
  (void)::unsetenv("WAYLAND_SOCKET");
  // A reader of the hand-off that goes away before it is sent (a clipboard
  // watcher whose command reads nothing) costs its own transfer, never the
  // launch: its write fails instead. pollwatch starts with the default.
  (void)std::signal(SIGPIPE, SIG_IGN);
  // What throws here is the system's refusal (a thread, memory): a status
  // and one line, as for every other refusal, and no abort. What the
  // launch held is given up on the way out.
  try {
    Leave(Launcher(*parsed).Run());
  } catch (const std::exception& refusal) {
    Say(std::string("the system refused what a launch needs: ") + refusal.what());
  } catch (...) {
    Say("the system refused what a launch needs");
  }
  Leave({ExitStatus::kOsError, 0});
}

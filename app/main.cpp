#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/GuardProcess.h"
#include "app/StartUp.h"
#include "framework/clipboard/Clipboard.h"
#include "framework/system/ChildSignals.h"
#include "framework/system/CommandLine.h"
#include "framework/system/ExitBound.h"
#include "framework/system/ExitStatus.h"
#include "framework/system/InheritedDescriptors.h"
#include "framework/system/TerminalSignals.h"
#include "framework/toolkit/Application.h"
#include "ui/MenuBar1.h"

namespace {

constexpr const char* kUsage = "usage: pollwatch\n";

constexpr const char* kHelp =
    "Reads WATCHED_PID,TARGET_PID from the clipboard, where the program that\n"
    "starts it left them (best through pollwatch-launch), and ends TARGET_PID\n"
    "(SIGTERM) once WATCHED_PID has ended; then exits 0. It takes no\n"
    "arguments, keeps its window off-screen and prints nothing.\n"
    "\n"
    "See pollwatch(1) for its statuses and the system log's lines.\n";

}  // namespace

int main(int argc, char** argv) {
  // Nothing of ours may take a standard stream's number, and every child
  // we run must be ours to reap, whatever the starter left behind.
  OpenMissingStandardStreams();
  // Asked for help, or given a typo, it reads no clipboard: a pair left
  // there from an earlier launch would be acted on.
  if (const std::optional<int> answered = AnswerNoArguments(
          "pollwatch", std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), kUsage, kHelp)) {
    return *answered;
  }
  TakeDefaultChildSignals();
  Clipboard::KeepLibrariesQuiet();
  // Started from a launcher's terminal, the watchdog must outlive what the
  // terminal does to the launcher: that is when it has its work to do.
  LeaveTerminalSession();
  App::TakeLaunchEnvironment();
  // The toolkit's start-up can wait for ever on a thread of its own that
  // could not be made; the hand-off's read comes within this or not at all.
  ExitBound::Arm(App::kStartUpBound, ExitStatus::kSoftware);
  // The job must outlive the display too, which the toolkit does not.
  GuardProcess::Use(GuardProcess::Beside(POLLWATCH_GUARD_FROM_BIN));
  GuardProcess::SendOffOnTerminationSignals();
  // Once the run's status is known, the job is done or said not to be: the
  // guard goes first, and the toolkit's teardown, which can wait for ever
  // on a broken display connection, gets a bound.
  Application::WhenStatusKnown([](int status) {
    GuardProcess::Dismiss();
    ExitBound::Arm(App::kEndBound, status);
    // Its status may reach nobody: the launcher has long returned.
    App::LogUndoneJob(status);
  });
  static char fallbackName[] = "pollwatch";
  const int status = Application::Run(argc > 0 ? argv[0] : fallbackName, StartUp);
  // The bound stays armed to the very end: static destructors included.
  ReleaseMenuBar1();
  return status;
}

#include "App.h"
#include "Application.h"
#include "GuardProcess.h"
#include "MenuBar1.h"
#include "StartUp.h"
#include "TerminalSignals.h"

int main(int argc, char** argv) {
  // Started from a launcher's terminal, the watchdog must outlive what the
  // terminal does to the launcher: that is when it has its work to do.
  LeaveTerminalSession();
  App::TakeLaunchEnvironment();
  // The job must outlive the display too, which the toolkit does not.
  GuardProcess::Use(GuardProcess::Beside(POLLWATCH_GUARD_FROM_BIN));
  GuardProcess::SendOffOnTerminationSignals();
  static char fallbackName[] = "pollwatch";
  const int status = Application::Run(argc > 0 ? argv[0] : fallbackName, StartUp);
  // Every end that comes back here was asked for: the guard goes too.
  GuardProcess::Dismiss();
  ReleaseMenuBar1();
  return status;
}

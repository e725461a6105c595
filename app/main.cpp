#include "App.h"
#include "Application.h"
#include "MenuBar1.h"
#include "StartUp.h"
#include "TerminalSignals.h"

int main(int argc, char** argv) {
  // Started from a launcher's terminal, the watchdog must outlive what the
  // terminal does to the launcher: that is when it has its work to do.
  LeaveTerminalSession();
  App::TakeLaunchEnvironment();
  static char fallbackName[] = "pollwatch";
  const int status = Application::Run(argc > 0 ? argv[0] : fallbackName, StartUp);
  ReleaseMenuBar1();
  return status;
}

#include "SupervisionCycle.h"

#include "App.h"
#include "PollingWindow.h"
#include "Presence.h"

void RunSupervisionCycle(class PollingWindow& window) {
  class App& app = App();
  const Presence watched = window.FindPID(app.fMyProcessPID);
  // Reading a failed listing as "gone" would kill the target while the
  // watched process may well be alive.
  if (watched != Presence::kAbsent) {
    return;
  }
  const Presence target = window.FindPID(app.fTargetPID);
  if (target == Presence::kUnknown) {
    return;
  }
  if (target == Presence::kPresent) {
    window.KillPID(app.fTargetPID);
  }
  app.Quit(0);
}

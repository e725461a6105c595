#include "SupervisionCycle.h"

#include "App.h"
#include "PollingWindow.h"
#include "Presence.h"

namespace {

// A firing the listing left undecided only waits for the next one, unless
// they have all been so for too long, whichever lookup left them so.
void Wait(class App& app) {
  if (app.Outage().Undecided()) {
    app.Quit(App::kListingUnavailableStatus);
  }
}

// The target held since Open and still running is the very process the
// launcher named: a listing could add nothing to that, and one that hangs
// would only hold its signal up. Any other target is the listing's to say.
Presence TargetPresence(class App& app, class PollingWindow& window) {
  if (const ProcessHandle* held = app.HeldProcess(app.fTargetPID); held != nullptr && !held->Ended()) {
    return Presence::kPresent;
  }
  return window.FindPID(app.fTargetPID);
}

}  // namespace

void RunSupervisionCycle(class PollingWindow& window) {
  class App& app = App();
  const Presence watched = window.FindPID(app.fMyProcessPID);
  // Reading a failed listing as "gone" would kill the target while the
  // watched process may well be alive.
  if (watched == Presence::kUnknown) {
    Wait(app);
    return;
  }
  if (watched == Presence::kPresent) {
    app.Outage().Decided();
    return;
  }
  const Presence target = TargetPresence(app, window);
  if (target == Presence::kUnknown) {
    Wait(app);
    return;
  }
  app.Outage().Decided();
  if (target == Presence::kPresent) {
    window.KillPID(app.fTargetPID);
  }
  app.Quit(0);
}

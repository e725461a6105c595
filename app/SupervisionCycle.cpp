#include "SupervisionCycle.h"

#include "App.h"
#include "PollingWindow.h"
#include "Presence.h"

namespace {

// A firing the listing left undecided only waits for the next one, unless
// they have all been so for too long.
void Wait(class App& app) {
  if (app.Outage().Undecided(ListingOutage::Clock::now())) {
    app.Quit(App::kListingUnavailableStatus);
  }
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
  app.Outage().Decided();
  if (watched == Presence::kPresent) {
    return;
  }
  const Presence target = window.FindPID(app.fTargetPID);
  if (target == Presence::kUnknown) {
    Wait(app);
    return;
  }
  if (target == Presence::kPresent) {
    window.KillPID(app.fTargetPID);
  }
  app.Quit(0);
}

#include "SupervisionCycle.h"

#include <optional>

#include "App.h"
#include "GuardProcess.h"
#include "HeldPair.h"
#include "SupervisionRule.h"

void RunSupervisionCycle() {
  class App& app = App();
  ListingOutage& outage = app.Outage();
  const bool wasUndecided = outage.Since().has_value();
  const std::optional<int> status = Supervise(app.Pair(), outage);
  if (status) {
    app.Quit(*status);
  } else if (outage.Since().has_value() != wasUndecided) {
    GuardProcess::TellOutage(!wasUndecided);
  }
}

#include "app/SupervisionCycle.h"

#include <optional>

#include "app/App.h"
#include "app/GuardProcess.h"
#include "supervision/HeldPair.h"
#include "supervision/SupervisionRule.h"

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

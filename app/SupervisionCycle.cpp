#include "SupervisionCycle.h"

#include <optional>

#include "App.h"
#include "GuardProcess.h"
#include "PollingWindow.h"
#include "SupervisionRule.h"

namespace {

// The rule as the window runs it: its own process methods, and the
// processes the application holds.
class WindowHost final : public SupervisionHost {
 public:
  WindowHost(class App& app, class PollingWindow& window) : app_(app), window_(window) {}
  Presence FindPID(const std::string& pid) override { return window_.FindPID(pid); }
  TerminationOutcome KillPID(const std::string& pid) override { return window_.KillPID(pid); }
  [[nodiscard]] const ProcessHandle* HeldProcess(const std::string& pid) const override {
    return app_.HeldProcess(pid);
  }

 private:
  class App& app_;
  class PollingWindow& window_;
};

}  // namespace

void RunSupervisionCycle(class PollingWindow& window) {
  class App& app = App();
  WindowHost host(app, window);
  ListingOutage& outage = app.Outage();
  const bool wasUndecided = outage.Since().has_value();
  const std::optional<int> status = Supervise(app.fMyProcessPID, app.fTargetPID, host, outage);
  if (status) {
    app.Quit(*status);
  } else if (outage.Since().has_value() != wasUndecided) {
    GuardProcess::TellOutage(!wasUndecided);
  }
}

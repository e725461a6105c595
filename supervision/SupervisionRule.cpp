#include "SupervisionRule.h"

#include "ProcessHandle.h"

namespace {

// A firing the listing left undecided only waits for the next one, unless
// they have all been so for too long, whichever lookup left them so.
std::optional<int> Wait(ListingOutage& outage) {
  if (outage.Undecided()) {
    return kListingUnavailableStatus;
  }
  return std::nullopt;
}

// The target held since the hand-off and still running is the very process
// the launcher named: a listing could add nothing to that, and one that
// hangs would only hold its signal up. Any other target is the listing's
// to say.
Presence TargetPresence(const std::string& target, SupervisionHost& host) {
  if (const ProcessHandle* held = host.HeldProcess(target); held != nullptr && !held->Ended()) {
    return Presence::kPresent;
  }
  return host.FindPID(target);
}

}  // namespace

std::optional<int> Supervise(const std::string& watched, const std::string& target, SupervisionHost& host,
                             ListingOutage& outage) {
  const Presence watchedPresence = host.FindPID(watched);
  // Reading a failed listing as "gone" would kill the target while the
  // watched process may well be alive.
  if (watchedPresence == Presence::kUnknown) {
    return Wait(outage);
  }
  if (watchedPresence == Presence::kPresent) {
    outage.Decided();
    return std::nullopt;
  }
  const Presence targetPresence = TargetPresence(target, host);
  if (targetPresence == Presence::kUnknown) {
    return Wait(outage);
  }
  outage.Decided();
  if (targetPresence == Presence::kPresent) {
    host.KillPID(target);
  }
  return 0;
}

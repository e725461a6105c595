#include "supervision/SupervisionRule.h"

#include "framework/system/ExitStatus.h"
#include "supervision/HeldPair.h"

namespace {

// A firing the listing or kill left undecided only waits for the next one,
// unless they have all been so for too long, whichever step left them so;
// the status names the step that left the last one so.
std::optional<int> Wait(ListingOutage& outage, int status = ExitStatus::kUnavailable) {
  if (outage.Undecided()) {
    return status;
  }
  return std::nullopt;
}

// The target held since the hand-off and still running is the very process
// the launcher named: a listing could add nothing to that, and one that
// hangs would only hold its signal up. Any other target is the listing's
// to say.
Presence TargetPresence(const HeldPair& pair) {
  return pair.TargetRunsHeld() ? Presence::kPresent : pair.FindTarget();
}

}  // namespace

std::optional<int> Supervise(const HeldPair& pair, ListingOutage& outage) {
  const Presence watchedPresence = pair.FindWatched();
  // Reading a failed listing as "gone" would kill the target while the
  // watched process may well be alive.
  if (watchedPresence == Presence::kUnknown) {
    return Wait(outage);
  }
  if (watchedPresence == Presence::kPresent) {
    outage.Decided();
    return std::nullopt;
  }
  const Presence targetPresence = TargetPresence(pair);
  if (targetPresence == Presence::kUnknown) {
    return Wait(outage);
  }
  if (targetPresence == Presence::kAbsent) {
    outage.Decided();
    return 0;
  }
  switch (pair.KillTarget()) {
    case TerminationOutcome::kRequested:
    case TerminationOutcome::kEnded:
      outage.Decided();
      return 0;
    case TerminationOutcome::kNotMade:
      // Nothing was asked of the target: saying the job is done would
      // leave it running with nobody to try again.
      return Wait(outage, ExitStatus::kOsError);
    case TerminationOutcome::kRefused:
      break;
  }
  // kill says no both when it may not signal the target and when the
  // target has gone meanwhile: only the first leaves the job undone.
  const Presence afterRefusal = TargetPresence(pair);
  if (afterRefusal == Presence::kUnknown) {
    return Wait(outage, ExitStatus::kOsError);
  }
  outage.Decided();
  return afterRefusal == Presence::kPresent ? ExitStatus::kNoPermission : 0;
}

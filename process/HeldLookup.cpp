#include "process/HeldLookup.h"

#include "framework/system/ProcessHandle.h"
#include "process/Identity.h"
#include "process/ListingLookup.h"
#include "process/Termination.h"

Presence LookUpHeldPID(const std::string& pid, const ProcessHandle* held) {
  const bool ended = held != nullptr && held->Ended();
  // No listing could change that answer: one less between the end of the
  // watched process and the target's signal, the slowest step on a busy
  // machine.
  const Presence listed = ended ? Presence::kUnknown : LookUpPID(pid);
  return WithIdentity(listed, held != nullptr, ended);
}

TerminationOutcome RequestTerminationUnlessEnded(const std::string& pid, const ProcessHandle* held) {
  if (held != nullptr && held->Ended()) {
    return TerminationOutcome::kEnded;
  }
  return RequestTermination(pid);
}

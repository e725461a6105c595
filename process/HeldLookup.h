#pragma once

#include <string>

#include "process/Presence.h"
#include "process/TerminationOutcome.h"

class ProcessHandle;

// Whether a fresh process listing shows this PID text as a process ID,
// corrected by the process the text named at the hand-off where that is
// held (null: not held): an ended one is gone whatever a listing would show
// (so none is run), a running one is there when the listing failed.
[[nodiscard]] Presence LookUpHeldPID(const std::string& pid, const ProcessHandle* held);

// Asks the process with this PID text to terminate, unless it is held and
// has ended (kEnded): asked right before the signal, since a held process
// that has ended since the listing may have passed its number on already.
[[nodiscard]] TerminationOutcome RequestTerminationUnlessEnded(const std::string& pid,
                                                               const ProcessHandle* held);

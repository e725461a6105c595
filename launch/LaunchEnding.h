#pragma once

#include "framework/system/ExitStatus.h"

// How a launch ended: a status, or a signal that asked it to stop, which
// the process should then die of. Below the launch's order and each road,
// so that the keeper, which outlives the launch, ends as the launch did
// without knowing how the launch was run.
struct LaunchEnding {
  // 0 once pollwatch has said it watches; else ExitStatus's kUsage (the
  // arguments are no two PIDs), kUnavailable (no clipboard to hand off
  // through, or none readable whole), kOsError (pollwatch could not be
  // started, or the system refused what a launch needs) or kTempFail (no
  // word from pollwatch in time: it was ended).
  int status = 0;
  int signal = 0;
};

// Ends the process as the launch ended: by the signal that stopped it,
// where one did, else with the status.
[[noreturn]] void Leave(LaunchEnding ending);

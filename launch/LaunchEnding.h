#pragma once

#include "framework/system/CommandLine.h"

// How a launch ended: a status, or a signal that asked it to stop, which
// the process should then die of. Below the launch's order and each road,
// so that the keeper, which outlives the launch, ends as the launch did
// without knowing how the launch was run.
struct LaunchEnding {
  // Exit statuses (sysexits), besides 0 once pollwatch has said it watches.
  static constexpr int kUsage = kUsageStatus;  // the arguments are no two PIDs
  static constexpr int kNoClipboard = 69;      // no clipboard to hand off through, or none readable whole
  static constexpr int kNoPollwatch = 71;      // pollwatch could not be started
  static constexpr int kRefused = 71;          // the system refused what a launch needs (sysexits' EX_OSERR)
  static constexpr int kNotRead = 75;          // no word from pollwatch in time: it was ended

  int status = 0;
  int signal = 0;
};

// Ends the process as the launch ended: by the signal that stopped it,
// where one did, else with the status.
[[noreturn]] void Leave(LaunchEnding ending);

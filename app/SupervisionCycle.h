#pragma once

// One firing of the watchdog's timer: the supervision rule (Supervise) on
// the pair the application holds, quitting with the status the rule gives
// once the run is over.
void RunSupervisionCycle();

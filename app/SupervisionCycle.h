#pragma once

class PollingWindow;

// One firing of the watchdog's timer: the supervision rule (Supervise) with
// the window's process methods, quitting with the status the rule gives
// once the run is over.
void RunSupervisionCycle(class PollingWindow& window);

#pragma once

class PollingWindow;

// One firing of the watchdog's timer. While the watched process is listed it
// does nothing more; once it is gone, it terminates the target if that is
// listed and quits with code 0. A listing that could not be obtained
// decides nothing: that firing does nothing, and the next one asks again.
void RunSupervisionCycle(class PollingWindow& window);

#pragma once

class PollingWindow;

// One firing of the watchdog's timer. While the watched process is there it
// does nothing more; once it is gone, it terminates the target if that is
// there and quits with code 0. A listing that could not be obtained, where
// no held process answers instead, decides nothing: that firing does
// nothing, and the next one asks again, until every firing has been so for
// ListingOutage::kLimit; then it quits with App::kListingUnavailableStatus.
void RunSupervisionCycle(class PollingWindow& window);

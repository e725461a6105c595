#pragma once

#include <optional>

#include "supervision/ListingOutage.h"

class HeldPair;

// Exit status once the listing has left every firing undecided for
// ListingOutage::kLimit with nothing else to go by (sysexits'
// EX_UNAVAILABLE). Nothing has been terminated.
inline constexpr int kListingUnavailableStatus = 69;
// Exit status once the termination request could not be made (kill could
// not be run, or did not end in time) at every firing for
// ListingOutage::kLimit (sysexits' EX_OSERR). The target may run on.
inline constexpr int kTerminationUnavailableStatus = 71;
// Exit status when kill refused the termination and the target still runs
// (sysexits' EX_NOPERM): another user's process, say. The target runs on.
inline constexpr int kTerminationRefusedStatus = 77;

// One firing of the watchdog. While the watched process is there it does
// nothing more; once it is gone, it terminates the target if that is there
// and the run is over with status 0. A listing that could not be obtained,
// where no held process answers instead, decides nothing: that firing does
// nothing, and the next one asks again, until every firing has been so for
// ListingOutage::kLimit; then the run is over with
// kListingUnavailableStatus. A termination request that could not be made
// is the same: the next firing asks again, and after the limit the run is
// over with kTerminationUnavailableStatus. One that kill refused is over
// with 0 where the target has gone meanwhile, with
// kTerminationRefusedStatus where it still runs. The status once the run
// is over, else nothing.
[[nodiscard]] std::optional<int> Supervise(const HeldPair& pair, ListingOutage& outage);

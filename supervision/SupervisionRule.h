#pragma once

#include <optional>

#include "framework/system/ExitStatus.h"
#include "supervision/ListingOutage.h"

class HeldPair;

// One firing of the watchdog. While the watched process is there it does
// nothing more; once it is gone, it terminates the target if that is there
// and the run is over with status 0. A listing that could not be obtained,
// where no held process answers instead, decides nothing: that firing does
// nothing, and the next one asks again, until every firing has been so for
// ListingOutage::kLimit; then the run is over with
// ExitStatus::kUnavailable, nothing terminated. A termination request that
// could not be made (kill could not be run, or did not end in time) is the
// same: the next firing asks again, and after the limit the run is over
// with ExitStatus::kOsError, the target perhaps running on. One that kill
// refused is over with 0 where the target has gone meanwhile, with
// ExitStatus::kNoPermission where it still runs (another user's process,
// say). The status once the run is over, else nothing.
[[nodiscard]] std::optional<int> Supervise(const HeldPair& pair, ListingOutage& outage);

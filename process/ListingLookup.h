#pragma once

#include <chrono>
#include <string_view>

#include "process/Presence.h"

// True when a line of the listing ("ps ax" output) has pid as its first
// field, compared exactly: no trimming, no reading as a number, so "12" is
// neither "012" nor "123". Lines end at LF; a line holding no space once
// its outer spaces are gone has no first field. Stops at the first match.
[[nodiscard]] bool ListingHasPID(std::string_view listing, std::string_view pid);

// The columns "ps ax" is asked for, whatever the user's own ps settings.
inline constexpr const char* kListingFormat = "pid,ppid";

// How long one listing may take before it is ended and counts as failed.
// "ps ax" takes 1.2 to 1.6 s beside 20,000 processes on a 15-core machine
// (2.4 to 2.7 s with its default columns): room for a machine a few times
// slower, or busier, and still a bound on how long a stuck ps holds the
// watchdog.
inline constexpr std::chrono::milliseconds kListingTimeLimit{5000};

// Runs "ps ax" once and looks pid up in its output. kUnknown when the
// listing did not run to a successful end within kListingTimeLimit.
[[nodiscard]] Presence LookUpPID(std::string_view pid);

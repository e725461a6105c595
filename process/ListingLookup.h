#pragma once

#include <string_view>

#include "Presence.h"

// True when a line of the listing ("ps ax" output) has pid as its first
// field, compared exactly: no trimming, no reading as a number, so "12" is
// neither "012" nor "123". Lines end at LF; a line holding no space once
// its outer spaces are gone has no first field. Stops at the first match.
[[nodiscard]] bool ListingHasPID(std::string_view listing, std::string_view pid);

// The columns "ps ax" is asked for, whatever the user's own ps settings.
inline constexpr const char* kListingFormat = "pid,ppid";

// Runs "ps ax" once and looks pid up in its output. kUnknown when the
// listing did not run to a successful end.
[[nodiscard]] Presence LookUpPID(std::string_view pid);

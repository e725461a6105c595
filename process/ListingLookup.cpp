#include "process/ListingLookup.h"

#include <cstddef>

#include "framework/system/Shell.h"
#include "process/TextRoutines.h"

bool ListingHasPID(std::string_view listing, std::string_view pid) {
  // Walked in place: a listing can run to tens of thousands of lines.
  for (;;) {
    const std::size_t end = listing.find('\n');
    const std::string_view line = StripLeadingSpaces(listing.substr(0, end));
    // Pos counts characters; the byte offset of the same space marks the
    // same field boundary, which is all that is needed here.
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos && line.substr(0, space) == pid) {
      return true;
    }
    if (end == std::string_view::npos) {
      return false;
    }
    listing.remove_prefix(end + 1);
  }
}

Presence LookUpPID(std::string_view pid) {
  Shell shell;
  // procps lays its columns out as PS_FORMAT says, and a user's setting
  // could put anything first. The PID first, then the cheapest column that
  // keeps a space after it on every line; a ps that ignores PS_FORMAT (BSD,
  // macOS) puts the PID first for "ax" anyway.
  shell.SetEnvironment("PS_FORMAT", kListingFormat);
  shell.SetTimeLimit(kListingTimeLimit);
  shell.Execute("ps", "ax");
  if (!shell.Succeeded()) {
    return Presence::kUnknown;
  }
  return ListingHasPID(shell.Result(), pid) ? Presence::kPresent : Presence::kAbsent;
}

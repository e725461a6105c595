#pragma once

// What a fresh process listing says of a PID text.
enum class Presence {
  kPresent,  // a line's first field equals the PID text
  kAbsent,   // the listing ran and no line matched
  kUnknown,  // no listing could be obtained: it says nothing either way
};

#pragma once

#include <string>

#include "framework/system/Deadline.h"

class WaylandSelectionSource;

// The hand-off as this launch offers it on the clipboard: the pair, then a
// field of this launch's own, which pollwatch ignores (it takes the first
// two), so that this launch's hand-off, and a manager's copy of it, is told
// from every other launch's, of the same pair too.
std::string MarkedHandOff(const std::string& pair);

// What the clipboard holds, as far as this hand-off goes, asked once of
// source's own connection, which hears every change of the selection (no
// other is made to ask). Not while source owns the clipboard.
enum class HandOffHeld {
  kNothing,  // nothing is copied
  kOurs,     // its type, with these bytes
  kOther,    // anything else: the user's, or another launch's hand-off
  kUnsent,   // its type, whose owner sent nothing (one that has gone)
  kUnread,   // no answer: the read failed, or did not come in time
};
HandOffHeld HandOffHeldNow(WaylandSelectionSource& source, const std::string& handOff, Deadline deadline);

// Whether the clipboard now holds a copy of this hand-off: its type, with
// these bytes, as a manager that copies every type makes one. Another
// launch's hand-off is that launch's, and no copy of ours. A read that
// fails (an owner slow to answer on a busy machine) is no answer: it is
// asked again until the deadline, and only then taken for a no.
bool HoldsHandOff(WaylandSelectionSource& source, const std::string& handOff, Deadline deadline);

// Whether the clipboard holds this hand-off or nothing at all, as a
// launcher that ended without a word leaves it (its hand-off, until the
// compositor has seen it go), or a give-back that could not be done: what
// may be given back over. Asked until the deadline where it cannot be
// read, and taken for so then: the content must not be lost.
bool HoldsNothingOrHandOff(WaylandSelectionSource& source, const std::string& handOff, Deadline deadline);

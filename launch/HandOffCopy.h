#pragma once

#include <string>

#include "Deadline.h"

// The hand-off as this launch offers it on the clipboard: the pair, then a
// field of this launch's own, which pollwatch ignores (it takes the first
// two), so that this launch's hand-off, and a manager's copy of it, is told
// from every other launch's, of the same pair too.
std::string MarkedHandOff(const std::string& pair);

// Whether the clipboard now holds a copy of this hand-off: its type, with
// these bytes, as a manager that copies every type makes one. Another
// launch's hand-off is that launch's, and no copy of ours. A read that
// fails (an owner slow to answer on a busy machine) is no answer: it is
// asked again until the deadline, and only then taken for a no.
bool ClipboardHoldsHandOffOf(const std::string& handOff, Deadline deadline);

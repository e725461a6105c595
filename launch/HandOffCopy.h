#pragma once

#include <string>

// Whether the clipboard now holds a copy of the hand-off of this pair: its
// type, with these bytes, as a manager that copies every type makes one.
// Another launch's hand-off is that launch's, and no copy of ours.
bool ClipboardHoldsHandOffOf(const std::string& pair);

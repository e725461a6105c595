#pragma once

#include <string>

#include "ClipboardContents.h"
#include "LaunchEnding.h"

class WaylandSelectionSource;

// Goes on in the background with the clipboard given back, as wl-copy
// does, until something else is copied: a process of its own session,
// with nothing of the caller's (its output, its folder, its descriptors,
// its signal dispositions and mask), named so that it is not taken for a
// launch or a watchdog; a copy of this launch's own hand-off that takes
// its place is given the kept content back, five times at the most. This
// process ends here, as the launch ended.
[[noreturn]] void KeepInBackground(WaylandSelectionSource& source, const ClipboardContents& kept,
                                   const std::string& handOff, LaunchEnding ending);

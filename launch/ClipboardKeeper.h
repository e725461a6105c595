#pragma once

#include "ClipboardContents.h"
#include "Launcher.h"

class WaylandSelectionSource;

// Goes on in the background with the clipboard given back, as wl-copy
// does, until something else is copied: a process of its own session,
// with nothing of the caller's (its output, its folder, its descriptors,
// its signal dispositions and mask), named so that it is not taken for a
// launch or a watchdog; a copy of the hand-off that takes its place is
// given the kept content back. This process ends here, as the launch
// ended.
[[noreturn]] void KeepInBackground(WaylandSelectionSource& source, const ClipboardContents& kept,
                                   Launcher::Ending ending);

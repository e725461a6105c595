#pragma once

// Plays a clipboard owner on the current DISPLAY that breaks off a large
// transfer: it takes CLIPBOARD, writes the ready file, answers the first
// request with INCR, sends one chunk once the requestor has taken the
// INCR property, and exits without the end mark. Returns its exit status.
int PlayIncrQuitter(const char* ready);

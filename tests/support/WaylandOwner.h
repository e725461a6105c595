#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ClipboardContents.h"

// A clipboard owner on the current Wayland session (through data-control)
// offering several types at once, as a browser's or a password manager's
// copy does, which wl-copy cannot: the argv that plays it, and writes
// ready once it owns the clipboard. It serves until something else is
// copied.
std::vector<std::string> WaylandOwnerArgv(const ClipboardContents& contents, const std::filesystem::path& dir,
                                          const std::filesystem::path& ready);

// Plays the owner the plan file describes. Returns its exit status.
int PlayWaylandOwner(const char* planFile, const char* ready);

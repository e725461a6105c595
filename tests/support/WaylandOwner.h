#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/clipboard/ClipboardContents.h"

// A clipboard owner on the current Wayland session (through data-control)
// offering several types at once, as a browser's or a password manager's
// copy does, which wl-copy cannot: the argv that plays it, and writes
// ready once it owns the clipboard. It serves until something else is
// copied.
std::vector<std::string> WaylandOwnerArgv(const ClipboardContents& contents, const std::filesystem::path& dir,
                                          const std::filesystem::path& ready);

// Plays the owner the plan file describes. Returns its exit status.
int PlayWaylandOwner(const char* planFile, const char* ready);

// The same owner, sending each type only after delay; with a negative
// delay, never: it takes each receive and writes nothing. In pieces, it
// sends each type in that many, each after the delay.
std::vector<std::string> SlowWaylandOwnerArgv(const ClipboardContents& contents,
                                              std::chrono::milliseconds delay,
                                              const std::filesystem::path& dir,
                                              const std::filesystem::path& ready, int pieces = 1);
int PlaySlowWaylandOwner(const char* planFile, const char* ready);

// A clipboard manager that keeps the clipboard when its owner goes, as
// wl-clip-persist does: whenever something new is copied, it reads every
// type and owns the same bytes a moment later. It writes ready once it
// holds what was copied when it started.
std::vector<std::string> PersistenceManagerArgv(const std::filesystem::path& ready);
int PlayPersistenceManager(const char* ready);

// A manager that serves a stale copy of the hand-off again and again, as a
// history that re-owns its newest item whenever it loses the clipboard:
// it copies the first hand-off it sees, and once dir/stale.go exists owns
// that copy times over, each time once its last copy was taken, 50 ms
// later. It writes dir/stale.ready once at work, and dir/stale.done with
// how many times it owned its copy.
std::vector<std::string> StaleHandOffManagerArgv(int times, const std::filesystem::path& dir);
int PlayStaleHandOffManager(int times, const char* dir);

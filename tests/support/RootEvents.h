#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/X11Query.h"

// Every window that is made, moved or mapped as a child of the root window
// of the current DISPLAY, as xev sees it from the moment it is ready on.
// A poll of the window's place can miss a showing of a few milliseconds;
// this sees each one in the order the X server made it.
class RootEvents {
 public:
  RootEvents();

  // Waits until xev reports events; call it before whatever must be seen
  // makes any.
  bool WaitUntilListening();

  // The top-level windows mapped so far, each with its geometry at the
  // moment it was mapped.
  [[nodiscard]] std::vector<WindowGeometry> Maps() const;

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> xev_;
};

#pragma once

#include <vector>

// The display systems a session can name, and the order each use takes
// them in: every choice between X11 and Wayland is made here, so that the
// reasons stand side by side.
enum class DisplaySystem {
  kX11,      // DISPLAY: an X server, XWayland included
  kWayland,  // WAYLAND_DISPLAY: a compositor
};

enum class DisplayUse {
  kWindow,   // where the window goes
  kReading,  // where the clipboard is read from, without the focus
  kHandOff,  // where the launcher puts the pair
};

// Whether this session names the system: its variable set, and not empty.
bool SessionNames(DisplaySystem system);

// The systems this session names, in the order the use tries them.
std::vector<DisplaySystem> DisplaysFor(DisplayUse use);

#include "framework/system/DisplaySystems.h"

#include "framework/system/Environment.h"

bool SessionNames(DisplaySystem system) {
  return !EnvironmentValue(system == DisplaySystem::kX11 ? "DISPLAY" : "WAYLAND_DISPLAY").empty();
}

std::vector<DisplaySystem> DisplaysFor(DisplayUse use) {
  std::vector<DisplaySystem> order;
  switch (use) {
    case DisplayUse::kWindow:
    case DisplayUse::kHandOff:
      // A window: an X client can be placed off-screen, a Wayland client
      // cannot. The hand-off: an X selection of the launch's own, which no
      // clipboard manager watches and no other launch shares, where the
      // Wayland clipboard is the user's and is taken for the hand-off.
      order = {DisplaySystem::kX11, DisplaySystem::kWayland};
      break;
    case DisplayUse::kReading:
      // A compositor serves its clipboard only to the client with the
      // keyboard focus, X clients through XWayland included, and a hidden
      // watchdog never has it: data-control reads it without. The X
      // server's selection is the one left where that is not offered
      // (GNOME's XWayland serves X clients without focus).
      order = {DisplaySystem::kWayland, DisplaySystem::kX11};
      break;
  }
  std::erase_if(order, [](DisplaySystem system) { return !SessionNames(system); });
  return order;
}

#pragma once

#include <chrono>
#include <string>

// The keeper's rule: when it gives the user's content back, and when it
// goes. It holds whatever content the launcher last sent it whole, and
// answers each word (see KeeperMessages). Told to give back, it owns the
// content and keeps it, as wl-copy does, until something else is copied;
// a copy of this launch's own hand-off that takes its place (a manager
// that copies every type, a history serving its newest item again) is
// given the content back, kRetakes times at the most. Told that there is
// nothing to give back, it goes. Left without a word (the launcher was
// sent SIGKILL, or crashed), it gives the content back where the
// clipboard holds this launch's hand-off or nothing, and goes where
// something else was copied since. A connection that breaks while it
// serves is made anew, and the content owned again where nothing else was
// copied since, kReconnects times at the most. What the clipboard holds it
// hears on its own connection. It holds the launch's lock until it has
// given back or gone, so that no later launch comes in between.
struct KeeperRule {
  static constexpr int kRetakes = 5;
  static constexpr int kReconnects = 5;
  // What the compositor is given to answer one request of the keeper's.
  static constexpr std::chrono::seconds kAnswer{2};
  // How long a copy of the hand-off that took the content's place is
  // waited for: a manager that copies every type comes a moment late.
  static constexpr std::chrono::seconds kManagerCopy{5};
  // How long a launcher whose socket broke is given to be seen ending.
  static constexpr std::chrono::seconds kLauncherEnd{1};

  // Keeps the clipboard for the launch whose hand-off this is, over the
  // socket and with the lock where KeeperMessages places them; the status to
  // exit with.
  static int Keep(const std::string& handOff);
};

#pragma once

#include <utility>

#include "launch/LaunchArguments.h"
#include "launch/LaunchEnding.h"

// Hands "WATCHED,TARGET" to a pollwatch of its own starting, and says so
// only once that pollwatch has said that it read the pair and watches: on
// an X display through a selection of the launch's own (X11Road), on a
// Wayland session without X through the clipboard, given back afterwards
// (WaylandRoad).
class Launcher {
 public:
  explicit Launcher(LaunchArguments arguments) : arguments_(std::move(arguments)) {}

  // Hands the pair over and returns how it ended. Prints nothing on
  // success; a failure says what was seen on stderr. On Wayland, where the
  // clipboard is given back, the process that keeps it goes on in the
  // background, and this one ends here.
  [[nodiscard]] LaunchEnding Run() const;

 private:
  LaunchArguments arguments_;
};

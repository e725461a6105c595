#pragma once

#include <optional>
#include <string>
#include <utility>

#include "LaunchArguments.h"

// Hands "WATCHED,TARGET" to a pollwatch of its own starting, through the
// clipboard, under the hand-off's own type alone, so that no clipboard
// manager can use the hand-off up, keep it, or serve it to a later launch;
// then gives the clipboard back as it was.
class Launcher {
 public:
  // Exit statuses (sysexits), besides 0 once pollwatch has read the pair.
  static constexpr int kUsage = 64;        // the arguments are no two PIDs
  static constexpr int kNoClipboard = 69;  // no clipboard that pollwatch could read
  static constexpr int kNoPollwatch = 71;  // pollwatch could not be started
  static constexpr int kNotRead = 75;      // pollwatch did not read it in time: it was ended

  explicit Launcher(LaunchArguments arguments) : arguments_(std::move(arguments)) {}

  // Takes the clipboard, starts pollwatch detached, serves it the pair,
  // gives the clipboard back, and returns the exit status. Prints nothing
  // on success; a failure says why on stderr.
  int Run();

 private:
  // Through the compositor's data-control, where WAYLAND_DISPLAY names one
  // that offers it; nothing where it does not, and the X display is left.
  [[nodiscard]] std::optional<int> RunOnWayland() const;
  // Through the X display (XWayland's too, where the compositor has no
  // data-control: GNOME).
  [[nodiscard]] int RunOnX11() const;

  LaunchArguments arguments_;
};

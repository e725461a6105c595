#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LaunchArguments.h"

// Hands "WATCHED,TARGET" to a pollwatch of its own starting, and says so
// only once that pollwatch has said that it read the pair and watches: on
// an X display through a selection of the launch's own (X11Road), on a
// Wayland session without X through the clipboard, given back afterwards
// (WaylandRoad).
class Launcher {
 public:
  // Exit statuses (sysexits), besides 0 once pollwatch has said it watches.
  static constexpr int kUsage = 64;        // the arguments are no two PIDs
  static constexpr int kNoClipboard = 69;  // no clipboard to hand off through, or none readable whole
  static constexpr int kNoPollwatch = 71;  // pollwatch could not be started
  static constexpr int kRefused = 71;      // the system refused what a launch needs (sysexits' EX_OSERR)
  static constexpr int kNotRead = 75;      // no word from pollwatch in time: it was ended

  // The whole launch, a wait behind other launches of the same Wayland
  // clipboard included: every wait of a launch is measured against it.
  static constexpr std::chrono::seconds kLaunchBound{15};
  // From a pollwatch's start to its word: its read's own bound, and a
  // second to start.
  static constexpr std::chrono::seconds kConfirmBound{3};
  // pollwatches started, one after another, while each ended unread.
  static constexpr int kAttempts = 3;
  // What is given back on Wayland, all types together; a clipboard that
  // holds more is left as it is, and the launch ends, saying so.
  static constexpr std::size_t kGiveBackCap = std::size_t{256} * 1024 * 1024;

  // How a launch ended: a status, or a signal that asked it to stop, which
  // the caller should then die of.
  struct Ending {
    int status = 0;
    int signal = 0;
  };

  explicit Launcher(LaunchArguments arguments) : arguments_(std::move(arguments)) {}

  // Hands the pair over and returns how it ended. Prints nothing on
  // success; a failure says what was seen on stderr. On Wayland, where the
  // clipboard is given back, the process that keeps it goes on in the
  // background, and this one ends here.
  Ending Run();

 private:
  LaunchArguments arguments_;
};

// Ends the process as the launch ended: by the signal that stopped it,
// where one did, else with the status.
[[noreturn]] void Leave(Launcher::Ending ending);

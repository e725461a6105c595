#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LaunchArguments.h"

class SignalPipe;
class ReadinessSocket;

// Hands "WATCHED,TARGET" to a pollwatch of its own starting, and says so
// only once that pollwatch has said that it read the pair and watches. On
// an X display the pair waits on a selection of its own, which no
// clipboard manager watches: the user's clipboard is never touched. On a
// Wayland session without X, which has the clipboard alone, the pair is
// offered under the hand-off's type alone, and the clipboard is given back
// afterwards, every type byte for byte, unless something else has been
// copied since.
class Launcher {
 public:
  // Exit statuses (sysexits), besides 0 once pollwatch has said it watches.
  static constexpr int kUsage = 64;        // the arguments are no two PIDs
  static constexpr int kNoClipboard = 69;  // no clipboard that pollwatch could read
  static constexpr int kNoPollwatch = 71;  // pollwatch could not be started
  static constexpr int kRefused = 71;      // the system refused what a launch needs (sysexits' EX_OSERR)
  static constexpr int kNotRead = 75;      // no word from pollwatch in time: it was ended

  // The whole launch, a wait behind other launches of the same display
  // included.
  static constexpr std::chrono::seconds kLaunchBound{15};
  // From a pollwatch's start to its word: its read's own bound, and a
  // second to start.
  static constexpr std::chrono::seconds kConfirmBound{3};
  // pollwatches started, one after another, while each ended unread.
  static constexpr int kAttempts = 3;
  // The X selection the pair waits on.
  static constexpr const char* kHandOffSelection = "POLLWATCH_HANDOFF";
  // What is given back on Wayland, all types together; past it the
  // clipboard's earlier content cannot be kept, and the launcher says so.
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
  // Nothing when DISPLAY names no X server that can be reached.
  std::optional<Ending> RunOnX11(SignalPipe& signals, ReadinessSocket& readiness);
  // Nothing when WAYLAND_DISPLAY names no compositor with data-control.
  std::optional<Ending> RunOnWayland(SignalPipe& signals, ReadinessSocket& readiness, bool withoutX);

  [[nodiscard]] std::string Pair() const { return arguments_.watched + "," + arguments_.target; }

  LaunchArguments arguments_;
  std::chrono::steady_clock::time_point deadline_;
};

// Ends the process as the launch ended: by the signal that stopped it,
// where one did, else with the status.
[[noreturn]] void Leave(Launcher::Ending ending);

#include "launch/x11/X11Road.h"

#include <unistd.h>

#include <chrono>
#include <memory>

#include "framework/clipboard/x11/XDisplay.h"
#include "framework/clipboard/x11/XSelectionOwner.h"
#include "framework/system/Environment.h"
#include "framework/system/ExitStatus.h"
#include "handoff/HandOff.h"
#include "launch/LaunchBounds.h"
#include "launch/PollwatchWait.h"
#include "launch/ReadinessSocket.h"
#include "launch/Say.h"
#include "launch/SignalPipe.h"
#include "launch/x11/HandOffSelection.h"

std::optional<LaunchEnding> RunOnX11(const LaunchArguments& arguments, SignalPipe& signals,
                                     ReadinessSocket& readiness, Deadline launchEnd) {
  const std::string pair = arguments.Pair();
  Made<std::unique_ptr<XDisplay>, NotReached> connected =
      XDisplay::Connect(std::min(std::chrono::steady_clock::now() + LaunchBounds::kAnswer, launchEnd));
  if (!connected) {
    // A refusal is the system's, never a missing server: the Wayland road
    // would be tried for nothing, and the end taken for no clipboard.
    if (connected.WhyNot() == NotReached::kRefused) {
      Say("the system refused the connection to the X display " + EnvironmentValue("DISPLAY") +
          " a descriptor, buffer or memory; nothing was taken or started");
      return LaunchEnding{ExitStatus::kOsError, 0};
    }
    return std::nullopt;
  }
  const std::unique_ptr<XDisplay> display = std::move(*connected);
  display->SetDeadline(launchEnd);
  const auto atoms = display->Intern({HandOff::kType});
  if (!atoms) {
    Say("the X display " + EnvironmentValue("DISPLAY") + " does not answer");
    return LaunchEnding{ExitStatus::kUnavailable, 0};
  }
  const std::string selection = HandOffSelectionOf(::getpid());
  XSelectionOwner owner(*display, selection, {{(*atoms)[0], pair}});
  if (!owner.Owned()) {
    Say("cannot take the hand-off's selection on the X display " + EnvironmentValue("DISPLAY"));
    return LaunchEnding{ExitStatus::kUnavailable, 0};
  }
  // Where the server names its clients' processes as we see them, the
  // pair goes to our pollwatch alone; where it cannot (no X-Resource,
  // ssh -X, another PID namespace), to whoever asks this selection for it,
  // and pollwatch's word is what says it arrived.
  const bool named = owner.NamesProcesses();
  owner.WakeOn({signals.Fd(), readiness.Fd()});
  const Road road{
      [&](Deadline deadline, pid_t pollwatch) {
        display->SetDeadline(deadline);
        return owner.Serve([named, pollwatch](pid_t requestor) { return !named || requestor == pollwatch; });
      },
      // The word or a signal that comes meanwhile waits for the next serve.
      [&] { return owner.Retake(); },
      {std::string(HandOff::kVariable) + "=" + selection},
      {},
      arguments,
  };
  return AwaitPollwatch(road, signals, readiness, launchEnd);
}

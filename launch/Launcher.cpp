#include "launch/Launcher.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "framework/system/DisplaySystems.h"
#include "framework/system/Environment.h"
#include "framework/system/ExitStatus.h"
#include "framework/system/Made.h"
#include "launch/LaunchBounds.h"
#include "launch/ReadinessSocket.h"
#include "launch/Say.h"
#include "launch/SignalPipe.h"
#if defined(POLLWATCH_HAVE_WAYLAND)
#include "launch/wayland/WaylandRoad.h"
#endif
#if defined(POLLWATCH_HAVE_X11)
#include "launch/x11/X11Road.h"
#endif

using std::chrono::steady_clock;

// A launch in order: the waits it needs set up, then each display
// system's road in the hand-off's order, all within the one bound.
LaunchEnding Launcher::Run() const {
  const Deadline launchEnd = steady_clock::now() + LaunchBounds::kLaunch;
  // SIGCHLD wakes the wait when pollwatch ends before its word.
  Made<std::unique_ptr<SignalPipe>, int> signals = SignalPipe::Catch({SIGTERM, SIGINT, SIGHUP, SIGCHLD});
  Made<std::unique_ptr<ReadinessSocket>, int> readiness = ReadinessSocket::Open();
  if (!signals || !readiness) {
    Say(std::string("cannot set up the wait for pollwatch: the system refused: ") +
        std::strerror(signals ? readiness.WhyNot() : signals.WhyNot()));
    return {ExitStatus::kOsError, 0};
  }
  for (const DisplaySystem system : DisplaysFor(DisplayUse::kHandOff)) {
    std::optional<LaunchEnding> ending;
    switch (system) {
      case DisplaySystem::kX11:
#if defined(POLLWATCH_HAVE_X11)
        ending = RunOnX11(arguments_, **signals, **readiness, launchEnd);
#endif
        break;
      case DisplaySystem::kWayland:
#if defined(POLLWATCH_HAVE_WAYLAND)
        // DISPLAY, where it is set, names an X server the X road could not
        // use here.
        ending =
            RunOnWayland(arguments_, **signals, **readiness, launchEnd, SessionNames(DisplaySystem::kX11));
#endif
        break;
    }
    if (ending) {
      return *ending;
    }
  }
  Say("no clipboard to hand off through: DISPLAY names no X server that answers (" +
      EnvironmentValueForMessage("DISPLAY") + "), and WAYLAND_DISPLAY no compositor with data-control (" +
      EnvironmentValueForMessage("WAYLAND_DISPLAY") + ")");
  return {ExitStatus::kUnavailable, 0};
}

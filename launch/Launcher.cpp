#include "launch/Launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/system/Environment.h"
#include "framework/system/ExitStatus.h"
#include "framework/system/Made.h"
#include "framework/system/UniqueFd.h"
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

namespace {

using std::chrono::steady_clock;

// The errno of the system's refusal where it would not let this process
// have the few descriptors a launch takes beyond those it holds (the
// display's connection, the lock, the reader's own), else 0.
int DescriptorsRefused() {
  constexpr int kNeeded = 3;
  std::vector<UniqueFd> probes;
  for (int i = 0; i < kNeeded; ++i) {
    probes.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!probes.back().Valid()) {
      return errno;
    }
  }
  return 0;
}

}  // namespace

// A launch in order: the waits it needs set up, then the X display's road,
// then the Wayland clipboard's, each within the one bound.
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
  // A display's connection fails alike for a server that is not there and
  // for a descriptor the system would not give: asked first, the refusal
  // is not taken for a missing clipboard.
  if (const int refused = DescriptorsRefused(); refused != 0) {
    Say(std::string("the system refused the descriptors a launch needs: ") + std::strerror(refused));
    return {ExitStatus::kOsError, 0};
  }
#if defined(POLLWATCH_HAVE_X11)
  if (std::optional<LaunchEnding> ending = RunOnX11(arguments_, **signals, **readiness, launchEnd)) {
    return *ending;
  }
#endif
#if defined(POLLWATCH_HAVE_WAYLAND)
  // Here DISPLAY, where it is set, names an X server the X road could not
  // use.
  const bool silentX = !EnvironmentValue("DISPLAY").empty();
  if (std::optional<LaunchEnding> ending =
          RunOnWayland(arguments_, **signals, **readiness, launchEnd, silentX)) {
    return *ending;
  }
#endif
  Say("no clipboard to hand off through: DISPLAY names no X server that answers (" +
      EnvironmentValueForMessage("DISPLAY") + "), and WAYLAND_DISPLAY no compositor with data-control (" +
      EnvironmentValueForMessage("WAYLAND_DISPLAY") + ")");
  return {ExitStatus::kUnavailable, 0};
}

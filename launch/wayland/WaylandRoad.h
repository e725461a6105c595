#pragma once

#include <optional>
#include <string>

#include "framework/system/Deadline.h"
#include "launch/LaunchArguments.h"
#include "launch/LaunchEnding.h"

class SignalPipe;
class ReadinessSocket;

// The hand-off on a Wayland session without X, which has the clipboard
// alone: launches of one compositor take turns; the clipboard is read
// whole first (left as it is where it cannot be), the pair offered under
// the hand-off's type alone, and afterwards the clipboard given back,
// every type byte for byte, unless something else has been copied since.
// Nothing when WAYLAND_DISPLAY names no compositor with data-control.
// silentX: DISPLAY names an X server that did not answer, which pollwatch
// is not to go by.
std::optional<LaunchEnding> RunOnWayland(const LaunchArguments& arguments, SignalPipe& signals,
                                         ReadinessSocket& readiness, Deadline launchEnd, bool silentX);

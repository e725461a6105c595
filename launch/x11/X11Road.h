#pragma once

#include <optional>
#include <string>

#include "framework/system/Deadline.h"
#include "launch/LaunchArguments.h"
#include "launch/LaunchEnding.h"

class SignalPipe;
class ReadinessSocket;

// The hand-off on an X display: the pair waits on a selection of this
// launch's own, which no clipboard manager watches and no other launch
// shares, so that the user's clipboard is never touched and launches
// never wait for one another. Nothing when DISPLAY names no X server that
// can be reached.
std::optional<LaunchEnding> RunOnX11(const LaunchArguments& arguments, SignalPipe& signals,
                                     ReadinessSocket& readiness, Deadline launchEnd);

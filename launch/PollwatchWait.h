#pragma once

#include <sys/types.h>

#include <csignal>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/clipboard/Served.h"
#include "framework/system/Deadline.h"
#include "launch/LaunchArguments.h"
#include "launch/LaunchEnding.h"

class SignalPipe;
class ReadinessSocket;

// The signals that ask a launch to stop.
inline constexpr std::initializer_list<int> kStopSignals = {SIGTERM, SIGINT, SIGHUP};

// A road's part in waiting for pollwatch: serve the hand-off until
// something happens, or take it back once taken.
struct Road {
  std::function<Served(Deadline deadline, pid_t pollwatch)> serve;
  std::function<bool()> retake;
  std::vector<std::string> environment;  // what pollwatch is told of the road
  std::vector<std::string> dropped;      // and what it must not go by
  LaunchArguments arguments;             // the pair it must say it read
};

// Starts pollwatch and serves it the hand-off until it says that it
// watches; one that ends without a word is followed by another, within
// the launch's bound.
LaunchEnding AwaitPollwatch(const Road& road, SignalPipe& signals, ReadinessSocket& readiness,
                            Deadline launchEnd);

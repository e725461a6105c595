#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "UniqueFd.h"

// A listener of the test's own in place of the system log's: a datagram
// socket bound in a folder of its own, for WithPrivateLogPrefix to put at
// /dev/log. It keeps every line sent to it.
class LogReceiver {
 public:
  LogReceiver();
  LogReceiver(const LogReceiver&) = delete;
  LogReceiver& operator=(const LogReceiver&) = delete;
  LogReceiver(LogReceiver&&) = delete;
  LogReceiver& operator=(LogReceiver&&) = delete;
  ~LogReceiver() = default;

  [[nodiscard]] std::filesystem::path SocketPath() const { return dir_.Path() / "log"; }
  // A folder WithPrivateLogPrefix may use on its way.
  [[nodiscard]] std::filesystem::path Stage() const { return dir_.Path(); }
  // The prefix that runs a command with this listener as its system log.
  [[nodiscard]] std::vector<std::string> Prefix() const;

  // Every line received so far, and those that come until quiet passes
  // without one.
  std::vector<std::string> Lines(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));

 private:
  TempDir dir_;
  UniqueFd fd_;
  std::vector<std::string> lines_;
};

#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/system/UniqueFd.h"
#include "tests/support/TempDir.h"

// A listener of the test's own in place of the system log's: a socket
// bound in a folder of its own, for WithPrivateLogPrefix to put at
// /dev/log, of either kind a system may have there. It keeps every line
// sent to it.
class LogReceiver {
 public:
  // journald's and most syslog daemons' datagrams, or a stream that some
  // syslog daemons listen on, where each line ends in NUL as syslog(3)
  // sends it.
  enum class Kind { kDatagram, kStream };

  explicit LogReceiver(Kind kind = Kind::kDatagram);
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
  // without one. On a stream, bytes that a connection's end leaves without
  // their NUL are a line of their own, marked "unterminated: ".
  std::vector<std::string> Lines(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));

 private:
  void ReadConnection();

  Kind kind_;
  TempDir dir_;
  UniqueFd fd_;
  std::vector<std::string> lines_;
};

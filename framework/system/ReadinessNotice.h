#pragma once

#include <string>
#include <string_view>

// The word a started process sends its starter once it really works, as
// service managers take it (sd_notify(3)): a datagram of NAME=VALUE lines,
// READY=1 among them, to the socket that NOTIFY_SOCKET names (a path, or
// "@" and an abstract name). Nobody asked, nothing is sent.
class ReadinessNotice {
 public:
  // Takes NOTIFY_SOCKET out of the environment, so that nothing this
  // process starts speaks for it.
  static ReadinessNotice TakeFromEnvironment();

  [[nodiscard]] bool Wanted() const { return !address_.empty(); }
  // Sends the lines; true once the socket took them.
  [[nodiscard]] bool Send(std::string_view lines) const;

 private:
  std::string address_;
};

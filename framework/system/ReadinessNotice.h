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
  enum class Delivery {
    kTaken,   // the socket took the lines
    kNobody,  // nobody listens there any more: the socket is gone
    kFailed,  // not sent, for another reason (no address of the kind, the system refused)
  };
  // Sends the lines.
  [[nodiscard]] Delivery Send(std::string_view lines) const;

 private:
  std::string address_;
};

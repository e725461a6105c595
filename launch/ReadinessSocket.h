#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "UniqueFd.h"

// Where a child says that it works (NOTIFY_SOCKET, as service managers
// have it): a datagram socket of ours under an abstract name the kernel
// picks, that takes the word of the one process it waits for alone. The
// kernel, not the message, says who sent it.
class ReadinessSocket {
 public:
  static std::unique_ptr<ReadinessSocket> Open();

  // The value for NOTIFY_SOCKET: "@" and the name.
  [[nodiscard]] const std::string& Address() const { return address_; }
  // Readable once a datagram waits.
  [[nodiscard]] int Fd() const { return fd_.Get(); }
  // Reads every datagram waiting; true once one sent by sender said READY=1.
  bool ReadyFrom(pid_t sender);
  // The STATUS= line that sender sent last, if any.
  [[nodiscard]] const std::string& Status() const { return status_; }

 private:
  ReadinessSocket() = default;

  UniqueFd fd_;
  std::string address_;
  std::string status_;
  bool ready_ = false;
};

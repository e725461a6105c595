#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/system/Made.h"
#include "framework/system/UniqueFd.h"

// Where a child says that it works (NOTIFY_SOCKET, as service managers
// have it): a datagram socket of ours under an abstract name the kernel
// picks, that takes the word of the one process it waits for alone. The
// kernel, not the message, says who sent it.
class ReadinessSocket {
 public:
  // The socket, or why the system refused it (an errno).
  static Made<std::unique_ptr<ReadinessSocket>, int> Open();

  // The value for NOTIFY_SOCKET: "@" and the name.
  [[nodiscard]] const std::string& Address() const { return address_; }
  // Readable once a datagram waits.
  [[nodiscard]] int Fd() const { return fd_.Get(); }
  // Reads every datagram waiting; true once one sent by sender said
  // READY=1. Another sender's, or an earlier sender's, are dropped.
  bool ReadyFrom(pid_t sender);
  // The value of a NAME=VALUE line that sender sent last (with READY=1 or
  // before); empty where none.
  [[nodiscard]] std::string Field(const std::string& name) const;

 private:
  ReadinessSocket() = default;

  UniqueFd fd_;
  std::string address_;
  pid_t sender_ = 0;
  // What sender sent, line by line: it is ready once READY=1 is among them.
  std::vector<std::string> lines_;
};

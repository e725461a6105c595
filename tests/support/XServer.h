#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

// A private Xvfb on the first display number from 1000 on that no server
// holds, made the DISPLAY of this process (and so of everything it starts)
// while the object lives. Tests never touch the user's own screen or
// clipboard.
class XServer {
 public:
  // extra: further arguments for Xvfb ("-extension NAME" leaves one out).
  explicit XServer(const std::vector<std::string>& extra = {});
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  XServer(XServer&&) = delete;
  XServer& operator=(XServer&&) = delete;
  ~XServer();

  [[nodiscard]] const std::string& Display() const { return display_; }
  // Ends the server now, as a session's end or a crash does to its
  // clients; DISPLAY still names it.
  void End();
  [[nodiscard]] pid_t Pid() const { return xvfb_->Pid(); }

 private:
  // An exclusive lock shared by the tests of this machine, held for a
  // bounded wait at the most.
  class DisplayLock {
   public:
    DisplayLock();
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;
    DisplayLock(DisplayLock&&) = delete;
    DisplayLock& operator=(DisplayLock&&) = delete;
    ~DisplayLock();

   private:
    int fd_;
  };

  std::unique_ptr<ChildProcess> xvfb_;
  std::string display_;
  std::string savedDisplay_;
  bool hadDisplay_ = false;
  bool ended_ = false;
};

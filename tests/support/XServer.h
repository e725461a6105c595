#pragma once

#include <memory>
#include <string>

#include "ChildProcess.h"

// A private Xvfb on a display number it picks itself, made the DISPLAY of
// this process (and so of everything it starts) while the object lives.
// Tests never touch the user's own screen or clipboard.
class XServer {
 public:
  XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  XServer(XServer&&) = delete;
  XServer& operator=(XServer&&) = delete;
  ~XServer();

  [[nodiscard]] const std::string& Display() const { return display_; }

 private:
  std::unique_ptr<ChildProcess> xvfb_;
  std::string display_;
  std::string savedDisplay_;
  bool hadDisplay_ = false;
};

#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

// The user a test's desktop session runs as: ourselves, or under root (which
// sway and KWin refuse, or should) an unprivileged user made for the tests
// when first needed. It owns the session's home and runtime folders.
class DesktopUser {
 public:
  DesktopUser();

  [[nodiscard]] uid_t Uid() const { return uid_; }
  [[nodiscard]] gid_t Gid() const { return gid_; }
  [[nodiscard]] const TempDir& Dir() const { return dir_; }
  [[nodiscard]] const std::string& RuntimeDir() const { return runtimeDir_; }

  // An argv prefix that runs a command in the session, as its user, in an
  // environment of its own: the Wayland display, the X display where given
  // (and withX), the sanitizers' settings, then extra (NAME=VALUE). It
  // execs, so a PID is the command's own.
  // The display (":N") of the XWayland this user runs in the process group
  // of a compositor that leads it, or the empty text while there is none:
  // XWayland leaves the compositor's children but stays in its group.
  [[nodiscard]] std::string XWaylandDisplayIn(pid_t group) const;

  [[nodiscard]] std::vector<std::string> Prefix(const std::string& waylandDisplay,
                                                const std::string& xDisplay, bool withX,
                                                const std::vector<std::string>& extra) const;

 private:
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  TempDir dir_;
  std::string runtimeDir_;
};

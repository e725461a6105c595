#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopUser.h"

// KWin as Plasma's Wayland session runs it, headless (--virtual), with
// XWayland, on a session bus of its own: the compositor whose data-control
// says nothing at all while nothing is copied. Under root everything runs as
// the tests' unprivileged user. Everything started ends with the session.
class KwinSession {
 public:
  // Where the machine has no KWin to start: not installed.
  struct NotHere : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Throws NotHere, or else, where KWin does not come up, what it said
  // last.
  KwinSession();

  // As SwaySession's: runs a command in the session, with XWayland's
  // DISPLAY too where withX.
  [[nodiscard]] std::vector<std::string> Prefix(bool withX, const std::vector<std::string>& extra = {}) const;
  [[nodiscard]] uid_t Uid() const { return user_.Uid(); }
  [[nodiscard]] gid_t Gid() const { return user_.Gid(); }
  [[nodiscard]] std::string Log() const;

 private:
  DesktopUser user_;
  std::string waylandDisplay_ = "wayland-kwin";
  std::string xDisplay_;
  std::unique_ptr<ChildProcess> kwin_;
};

#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/DesktopUser.h"

// A headless sway, with XWayland, and a focused foot terminal in it: a
// Wayland desktop as a user has it. sway refuses to run as root, so under
// root everything in the session runs as an unprivileged user of its own,
// made when first needed. Everything started is ended with the session.
class SwaySession {
 public:
  SwaySession();

  // An argv prefix that runs a command in the session, as its user, with
  // both WAYLAND_DISPLAY and XWayland's DISPLAY, or with WAYLAND_DISPLAY
  // alone; extra holds further NAME=VALUE settings. It execs, so a PID is
  // the command's own.
  [[nodiscard]] std::vector<std::string> Prefix(bool withX, const std::vector<std::string>& extra = {}) const;
  [[nodiscard]] uid_t Uid() const { return user_.Uid(); }
  [[nodiscard]] gid_t Gid() const { return user_.Gid(); }
  [[nodiscard]] pid_t TerminalPid() const { return terminal_->Pid(); }
  // XWayland's display, ":N".
  [[nodiscard]] const std::string& XDisplay() const { return xDisplay_; }
  // The compositor's socket, by its full path.
  [[nodiscard]] std::string SocketPath() const { return user_.RuntimeDir() + "/" + waylandDisplay_; }

  // jq's answer, one line a result, for a filter over sway's tree.
  [[nodiscard]] std::string Tree(const std::string& filter) const;
  // The PID of the client whose window has the focus, as sway says.
  [[nodiscard]] std::string FocusedPid() const;

  [[nodiscard]] std::string Log() const;

  // Ends the compositor and everything in its group (XWayland, the
  // terminal's), as a logout or its crash does to its clients.
  void End();

 private:
  void Start();

  DesktopUser user_;
  std::string waylandDisplay_;
  std::string xDisplay_;
  std::string ipcSocket_;
  std::unique_ptr<ChildProcess> sway_;
  std::unique_ptr<ChildProcess> terminal_;
};

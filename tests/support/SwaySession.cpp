/*
 * Brings up a headless sway, finds its sockets by polling the runtime folder, then starts a foot
 * terminal in it and waits until sway reports it focused. The order is fixed: Prefix builds on
 * display names that only the first wait fills in, and FocusedPid needs the IPC socket found there
 * too. A wait that runs out throws with both programs' logs.
 */
#include "tests/support/SwaySession.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

SwaySession::SwaySession() { Start(); }

std::vector<std::string> SwaySession::Prefix(bool withX, const std::vector<std::string>& extra) const {
  return user_.Prefix(waylandDisplay_, xDisplay_, withX, extra);
}

void SwaySession::Start() {
  const auto config = user_.Dir().Write("config", "xwayland force\n");
  std::vector<std::string> argv =
      Prefix(false, {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
  argv.insert(argv.end(), {"sway", "-c", config.string()});
  sway_ = std::make_unique<ChildProcess>(argv, user_.Dir().Path() / "sway.out",
                                         user_.Dir().Path() / "sway.err", -1,
                                         /*ownGroup=*/true);
  const bool up = WaitUntil(
      [&] {
        // Of "wayland-1" and "wayland-1.lock" only the first is the socket. What an earlier poll
        // found stays in the members, so the names may turn up at different times.
        for (const auto& entry : std::filesystem::directory_iterator(user_.RuntimeDir())) {
          const std::string name = entry.path().filename().string();
          if (name.starts_with("wayland-") && !name.ends_with(".lock")) {
            waylandDisplay_ = name;
          } else if (name.starts_with("sway-ipc.")) {
            ipcSocket_ = entry.path().string();
          }
        }
        xDisplay_ = user_.XWaylandDisplayIn(sway_->Pid());
        return !waylandDisplay_.empty() && !ipcSocket_.empty() && !xDisplay_.empty();
      },
      std::chrono::seconds(30));
  if (!up) {
    throw std::runtime_error("sway did not come up: " + Log());
  }

  // XWayland lets in its own user only; the test asks it about windows too.
  if (::geteuid() == 0) {
    argv = Prefix(true);
    argv.insert(argv.end(), {"xhost", "+si:localuser:root"});
    int status = -1;
    RunCommand(argv, &status);
    if (status != 0) {
      throw std::runtime_error("XWayland did not let root in: " + Log());
    }
  }

  argv = Prefix(false);
  argv.insert(argv.end(), {"foot", "sleep", "100000"});
  terminal_ = std::make_unique<ChildProcess>(argv, user_.Dir().Path() / "foot.out",
                                             user_.Dir().Path() / "foot.err", -1,
                                             /*ownGroup=*/true);
  // The comparison holds because the prefix execs: the child's PID is foot's own, not a wrapper's.
  if (!WaitUntil([&] { return FocusedPid() == std::to_string(terminal_->Pid()); },
                 std::chrono::seconds(20))) {
    throw std::runtime_error("foot did not get the focus: " + Log());
  }
}

void SwaySession::End() {
  terminal_->KillAndReap(SIGTERM);
  sway_->KillAndReap(SIGTERM);
}

// The scratch file does the work of a pipe, as each command runs from a plain argv; it is removed
// only once jq has ended.
std::string SwaySession::Tree(const std::string& filter) const {
  const TempDir scratch;
  const auto tree = scratch.Write("tree.json", RunCommand({"swaymsg", "-s", ipcSocket_, "-t", "get_tree"}));
  return RunCommand({"jq", "-r", filter, tree.string()});
}

std::string SwaySession::FocusedPid() const {
  // Containers without a pid yield nothing rather than "null", and an answer such as "4321\n" is
  // trimmed to "4321" so that Start can compare it.
  std::string pid = Tree(".. | objects | select(.focused? == true) | .pid // empty");
  while (!pid.empty() && pid.back() == '\n') {
    pid.pop_back();
  }
  return pid;
}

std::string SwaySession::Log() const {
  return ReadFile(user_.Dir().Path() / "sway.err") + ReadFile(user_.Dir().Path() / "foot.err");
}

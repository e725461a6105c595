#include "SwaySession.h"

#include "ScopedEnv.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr const char* kUser = "pollwatch-e2e";

// The session's user: ourselves, or under root one made for the tests.
// Tests run side by side may race to make it; whoever loses finds it made.
passwd UnprivilegedUser() {
  if (::geteuid() != 0) {
    return *::getpwuid(::geteuid());
  }
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (const passwd* user = ::getpwnam(kUser)) {
      return *user;
    }
    RunCommand({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kUser});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error(std::string("cannot make the user ") + kUser);
}

void HandOver(const std::filesystem::path& path, uid_t uid, gid_t gid) {
  if (::chown(path.c_str(), uid, gid) != 0 || ::chmod(path.c_str(), 0700) != 0) {
    throw std::runtime_error("cannot hand " + path.string() + " over");
  }
}

}  // namespace

SwaySession::SwaySession() {
  // XWayland would make the X socket folder itself, as the session's user
  // and not world-writable; made first, it is as every X server expects.
  if (::geteuid() == 0 && ::mkdir("/tmp/.X11-unix", 01777) == 0) {
    ::chmod("/tmp/.X11-unix", 01777);  // past the umask
  }
  const passwd user = UnprivilegedUser();
  uid_ = user.pw_uid;
  gid_ = user.pw_gid;
  HandOver(dir_.Path(), uid_, gid_);
  runtimeDir_ = (dir_.Path() / "run").string();
  std::filesystem::create_directory(runtimeDir_);
  HandOver(runtimeDir_, uid_, gid_);
  Start();
}

std::vector<std::string> SwaySession::Prefix(bool withX, const std::vector<std::string>& extra) const {
  std::vector<std::string> argv{"env", "-i", "PATH=" + InheritedPath(), "HOME=" + dir_.Path().string(),
                                "XDG_RUNTIME_DIR=" + runtimeDir_,
                                // A session bus of its own, or none: never one autolaunched and left behind.
                                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_.Path() / "no-bus").string()};
  if (!waylandDisplay_.empty()) {
    argv.push_back("WAYLAND_DISPLAY=" + waylandDisplay_);
  }
  if (withX && !xDisplay_.empty()) {
    argv.push_back("DISPLAY=" + xDisplay_);
  }
  for (const char* inherited : {"LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(inherited)) {
      argv.push_back(std::string(inherited) + "=" + value);
    }
  }
  argv.insert(argv.end(), extra.begin(), extra.end());
  if (::geteuid() == 0) {
    argv.insert(argv.end(), {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                             "--clear-groups", "--"});
  }
  return argv;
}

void SwaySession::Start() {
  const auto config = dir_.Write("config", "xwayland force\n");
  std::vector<std::string> argv =
      Prefix(false, {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
  argv.insert(argv.end(), {"sway", "-c", config.string()});
  sway_ = std::make_unique<ChildProcess>(argv, dir_.Path() / "sway.out", dir_.Path() / "sway.err", -1,
                                         /*ownGroup=*/true);
  const std::string group = std::to_string(sway_->Pid());
  const bool up = WaitUntil(
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator(runtimeDir_)) {
          const std::string name = entry.path().filename().string();
          if (name.starts_with("wayland-") && !name.ends_with(".lock")) {
            waylandDisplay_ = name;
          } else if (name.starts_with("sway-ipc.")) {
            ipcSocket_ = entry.path().string();
          }
        }
        // XWayland leaves sway's children but stays in its process group.
        std::istringstream processes(RunCommand({"ps", "-o", "pgid=,args=", "-u", std::to_string(uid_)}));
        for (std::string line; std::getline(processes, line);) {
          std::istringstream fields(line);
          std::string pgid;
          std::string command;
          fields >> pgid >> command;
          if (pgid == group && command == "Xwayland") {
            fields >> xDisplay_;
          }
        }
        return !waylandDisplay_.empty() && !ipcSocket_.empty() && xDisplay_.starts_with(":");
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
  terminal_ = std::make_unique<ChildProcess>(argv, dir_.Path() / "foot.out", dir_.Path() / "foot.err", -1,
                                             /*ownGroup=*/true);
  if (!WaitUntil([&] { return FocusedPid() == std::to_string(terminal_->Pid()); },
                 std::chrono::seconds(20))) {
    throw std::runtime_error("foot did not get the focus: " + Log());
  }
}

std::string SwaySession::Tree(const std::string& filter) const {
  const TempDir scratch;
  const auto tree = scratch.Write("tree.json", RunCommand({"swaymsg", "-s", ipcSocket_, "-t", "get_tree"}));
  return RunCommand({"jq", "-r", filter, tree.string()});
}

std::string SwaySession::FocusedPid() const {
  std::string pid = Tree(".. | objects | select(.focused? == true) | .pid // empty");
  while (!pid.empty() && pid.back() == '\n') {
    pid.pop_back();
  }
  return pid;
}

std::string SwaySession::Log() const {
  return ReadFile(dir_.Path() / "sway.err") + ReadFile(dir_.Path() / "foot.err");
}

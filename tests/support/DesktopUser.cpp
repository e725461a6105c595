#include "tests/support/DesktopUser.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/Reachable.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* kUser = "pollwatch-e2e";

// Ourselves, or under root the one made for the tests. Tests run side by
// side may race to make it; whoever loses finds it made.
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

DesktopUser::DesktopUser() {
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
}

std::vector<std::string> DesktopUser::Prefix(const std::string& waylandDisplay, const std::string& xDisplay,
                                             bool withX, const std::vector<std::string>& extra) const {
  // In a folder of its own: the caller's may be one it cannot enter.
  std::vector<std::string> argv{"env", "-i", "--chdir=" + dir_.Path().string(), "PATH=" + InheritedPath(),
                                "HOME=" + dir_.Path().string(), "XDG_RUNTIME_DIR=" + runtimeDir_,
                                // A session bus of its own, or none: never one autolaunched and left behind.
                                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_.Path() / "no-bus").string()};
  if (!waylandDisplay.empty()) {
    argv.push_back("WAYLAND_DISPLAY=" + waylandDisplay);
  }
  if (withX && !xDisplay.empty()) {
    argv.push_back("DISPLAY=" + xDisplay);
  }
  for (const char* inherited : {"LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(inherited)) {
      argv.push_back(std::string(inherited) + "=" + ReachableFiles(value));
    }
  }
  argv.insert(argv.end(), extra.begin(), extra.end());
  if (::geteuid() == 0) {
    argv.insert(argv.end(), {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                             "--clear-groups", "--"});
  }
  return argv;
}

std::string DesktopUser::XWaylandDisplayIn(pid_t group) const {
  std::istringstream processes(RunCommand({"ps", "-o", "pgid=,args=", "-u", std::to_string(uid_)}));
  for (std::string line; std::getline(processes, line);) {
    std::istringstream fields(line);
    std::string pgid;
    std::string command;
    std::string display;
    fields >> pgid >> command >> display;
    if (pgid == std::to_string(group) && command.ends_with("Xwayland") && display.starts_with(":")) {
      return display;
    }
  }
  // KWin 6 starts XWayland only once an X client comes, and holds its
  // display itself meanwhile: the lock file names the compositor.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(".X") || !name.ends_with("-lock")) {
      continue;
    }
    const std::string number = name.substr(2, name.size() - 2 - 5);
    std::istringstream lock(ReadFile(entry.path()));
    pid_t holder = 0;
    if (lock >> holder && holder > 0 && ::getpgid(holder) == group) {
      return ":" + number;
    }
  }
  return {};
}

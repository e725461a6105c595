/*
 * Gives one command a /dev/log of its own. WithPrivateLogPrefix makes a command line that runs
 * this same binary with the two paths; ExecWithPrivateLog leaves the machine's mount namespace,
 * sets the old /dev aside under stage, fills a new one from it, binds the socket there and becomes
 * the command. Each step that fails has its own status, from 101 to 106.
 */
#include "tests/support/PrivateLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

std::vector<std::string> WithPrivateLogPrefix(const std::filesystem::path& socketPath,
                                              const std::filesystem::path& stage) {
  return {std::filesystem::read_symlink("/proc/self/exe").string(), "--play-test-process", "private-log",
          socketPath.string(), stage.string()};
}

namespace {

bool Touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

// /dev as it was, entry by entry, on the tmpfs now at /dev: the same
// devices, folders (with what is mounted below them) and links.
bool CopyDevices(const std::string& old) {
  DIR* dir = ::opendir(old.c_str());
  if (dir == nullptr) {
    return false;
  }
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The old log is left out so that its name is free for the caller's socket.
    if (name == "." || name == ".." || name == "log") {
      continue;
    }
    const std::string from = old + "/" + name;
    const std::string to = "/dev/" + name;
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0) {
      continue;  // gone meanwhile
    }
    if (S_ISLNK(status.st_mode)) {
      std::array<char, 4096> target{};
      // readlink adds no NUL; the zeroed byte kept free at the end supplies it.
      const ssize_t size = ::readlink(from.c_str(), target.data(), target.size() - 1);
      ok = ok && size > 0 && ::symlink(target.data(), to.c_str()) == 0;
      continue;
    }
    // A bind mount needs a target of the matching kind: a folder for a folder, an empty file for a
    // device or socket.
    const bool made = S_ISDIR(status.st_mode) ? ::mkdir(to.c_str(), 0755) == 0 : Touch(to);
    ok = ok && made && ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

int ExecWithPrivateLog(const char* socketPath, const char* stage, char** argv) {
  const std::string old = std::string(stage) + "/dev";
  // Made private before anything is mounted: under shared propagation the new /dev would spread to
  // the machine's.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return 101;
  }
  // Bound elsewhere before the tmpfs covers /dev, as CopyDevices reads from here.
  if (::mkdir(old.c_str(), 0700) != 0 ||
      ::mount("/dev", old.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    return 102;
  }
  if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0 || !CopyDevices(old)) {
    return 103;
  }
  if (!Touch("/dev/log") || ::mount(socketPath, "/dev/log", nullptr, MS_BIND, nullptr) != 0) {
    return 104;
  }
  // Left empty, so that the caller removes its folder as it found it.
  if (::umount2(old.c_str(), MNT_DETACH) != 0 || ::rmdir(old.c_str()) != 0) {
    return 105;
  }
  ::execvp(argv[0], argv);
  return 106;
}

#include "launch/x11/HandOffSelection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "framework/system/UniqueFd.h"

namespace {

// A few letters of this boot's random identity, and the PID namespace's
// number: two processes at once with one name are then one process.
std::string Machine() {
  std::string tag;
  const UniqueFd boot(::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
  std::array<char, 16> id{};
  const ssize_t got = boot.Valid() ? ::read(boot.Get(), id.data(), id.size()) : -1;
  for (ssize_t i = 0; i < got && tag.size() < 8; ++i) {
    const char c = id[static_cast<std::size_t>(i)];
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      tag += c;
    }
  }
  struct stat pidNamespace {};
  if (::stat("/proc/self/ns/pid", &pidNamespace) == 0) {
    tag += (tag.empty() ? "" : "_") + std::to_string(pidNamespace.st_ino);
  }
  return tag;
}

}  // namespace

std::string HandOffSelectionOf(pid_t launcher) {
  static const std::string machine = Machine();
  return "POLLWATCH_HANDOFF_" + (machine.empty() ? "" : machine + "_") + std::to_string(launcher);
}

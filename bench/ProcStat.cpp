#include "ProcStat.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

long StatusField(const std::filesystem::path& status, const std::string& name) {
  std::ifstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(name + ":")) {
      return std::stol(line.substr(name.size() + 1));
    }
  }
  return -1;
}

}  // namespace

ProcStat ProcStat::Of(pid_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  ProcStat stat;
  for (const auto& task : std::filesystem::directory_iterator(proc / "task")) {
    std::ifstream schedstat(task.path() / "schedstat");
    double ns = 0;
    schedstat >> ns;
    stat.ownCpuMs += ns / 1e6;
  }
  // Fields 16 and 17 of stat, after the command name in parentheses, which
  // may itself hold blanks.
  std::ifstream in(proc / "stat");
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 16; ++i) {
    fields >> field;
  }
  long cutime = 0;
  long cstime = 0;
  fields >> cutime >> cstime;
  stat.childrenCpuMs =
      static_cast<double>(cutime + cstime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  stat.wakeUps = StatusField(proc / "task" / std::to_string(pid) / "status", "voluntary_ctxt_switches");
  stat.hwmKiB = StatusField(proc / "status", "VmHWM");
  return stat;
}

#include "bench/ProcStat.h"

#include "tests/support/ProcFs.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  // The last ')' closes the name even when the name holds one itself; two characters on, field 3
  // begins.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  // Drops fields 3 to 15, thirteen words, which leaves the stream at field 16.
  for (int i = 3; i < 16; ++i) {
    fields >> field;
  }
  long cutime = 0;
  long cstime = 0;
  fields >> cutime >> cstime;
  stat.childrenCpuMs =
      static_cast<double>(cutime + cstime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  // The main thread's own: its TID is the PID.
  std::ifstream mainThread(proc / "task" / std::to_string(pid) / "status");
  for (std::string field; std::getline(mainThread, field);) {
    if (field.starts_with("voluntary_ctxt_switches:")) {
      stat.wakeUps = std::stol(field.substr(field.find(':') + 1));
    }
  }
  stat.hwmKiB = StatusValue(pid, "VmHWM");
  return stat;
}

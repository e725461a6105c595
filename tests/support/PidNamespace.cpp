/*
 * Steers the kernel's PID counter so that the next process started gets a chosen number.
 */
#include "tests/support/PidNamespace.h"

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <stdexcept>

bool InPrivatePidNamespace() { return ::getpid() == 1; }

std::unique_ptr<ChildProcess> StartWithPid(pid_t pid, const std::vector<std::string>& argv,
                                           const std::filesystem::path& out) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    {
      std::ofstream last("/proc/sys/kernel/ns_last_pid");
      // The search for a free number starts after the last one given: for PID 500 this writes 499.
      last << pid - 1;
      if (!last.flush()) {
        throw std::runtime_error("cannot write ns_last_pid");
      }
    }
    auto child = std::make_unique<ChildProcess>(argv, out);
    if (child->Pid() == pid) {
      return child;
    }
    // Reaped as well, so that failed tries pile up no zombies.
    child->KillAndReap(SIGKILL);
  }
  throw std::runtime_error("PID " + std::to_string(pid) + " could not be had");
}

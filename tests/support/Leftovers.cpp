#include "tests/support/Leftovers.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>

#include "tests/support/ProcFs.h"
#include "tests/support/TempDir.h"

namespace {

// Whatever has ended by now, reaped; false once no child is left at all.
bool ReapEnded() {
  for (;;) {
    const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
    if (reaped > 0) {
      continue;
    }
    return !(reaped < 0 && errno == ECHILD);
  }
}

std::string Described(pid_t pid) {
  std::string command = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::replace(command.begin(), command.end(), '\0', ' ');
  struct stat status {};
  std::string user = "?";
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &status) == 0) {
    const passwd* entry = ::getpwuid(status.st_uid);
    user = entry != nullptr ? entry->pw_name : std::to_string(status.st_uid);
  }
  return std::to_string(pid) + " (" + user + "): " + command;
}

}  // namespace

std::vector<std::string> EndLeftovers(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (ReapEnded() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> killed;
  std::set<pid_t> seen;
  // Each kill may orphan what the killed one started, which comes here in
  // turn; a child that is a zombie already is only reaped.
  for (int round = 0; round < 100 && ReapEnded(); ++round) {
    for (const pid_t child : ChildrenOf(::getpid())) {
      if (seen.insert(child).second && !ReadFile("/proc/" + std::to_string(child) + "/cmdline").empty()) {
        killed.push_back(Described(child));
      }
      ::kill(child, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return killed;
}

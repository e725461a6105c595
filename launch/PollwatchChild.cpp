#include "PollwatchChild.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "LaunchBounds.h"
#include "ReapBy.h"
#include "SpawnPlan.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace {

using std::chrono::steady_clock;

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& ours,
                                         const std::vector<std::string>& dropped) {
  std::vector<std::string> names = dropped;
  for (const std::string& entry : ours) {
    names.push_back(NameOf(entry));
  }
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string inherited = *entry;
    if (std::find(names.begin(), names.end(), NameOf(inherited)) == names.end()) {
      environment.push_back(inherited);
    }
  }
  environment.insert(environment.end(), ours.begin(), ours.end());
  return environment;
}

std::unique_ptr<PollwatchChild> PollwatchChild::Start(const std::vector<std::string>& environment,
                                                      int& error) {
  SpawnPlan plan;
  if (!plan.made) {
    error = ENOMEM;
    return nullptr;
  }
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&plan.attributes, &all);
  posix_spawnattr_setsigmask(&plan.attributes, &none);
  posix_spawnattr_setflags(&plan.attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_addopen(&plan.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&plan.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&plan.actions, STDOUT_FILENO, STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Every other descriptor is close-on-exec already (MarkInheritedCloseOnExec);
  // this also covers one opened meanwhile without the flag.
  posix_spawn_file_actions_addclosefrom_np(&plan.actions, STDERR_FILENO + 1);
#endif
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
  posix_spawn_file_actions_addchdir_np(&plan.actions, "/");
#endif
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& entry : environment) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);
  static char name[] = "pollwatch";
  char* argv[] = {name, nullptr};
  pid_t pid = 0;
  error = posix_spawnp(&pid, name, &plan.actions, &plan.attributes, argv, envp.data());
  if (error != 0) {
    return nullptr;
  }
  return std::unique_ptr<PollwatchChild>(new PollwatchChild(pid));
}

PollwatchChild::~PollwatchChild() {
  if (!released_ && !reaped_) {
    (void)End(LaunchBounds::kEndGrace);
  }
}

bool PollwatchChild::Reaped(steady_clock::time_point deadline) {
  // Not found (reaped elsewhere, not ours after all) is no end seen.
  const int status = ReapBy(pid_, deadline);
  if (status >= 0) {
    reaped_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return reaped_;
}

bool PollwatchChild::Ended() { return reaped_ || Reaped(steady_clock::time_point::min()); }

bool PollwatchChild::End(std::chrono::milliseconds grace) {
  if (Ended()) {
    return true;
  }
  // Ours and unreaped: the number is still this very process's.
  ::kill(pid_, SIGTERM);
  if (Reaped(steady_clock::now() + grace)) {
    return true;
  }
  ::kill(pid_, SIGKILL);
  return Reaped(steady_clock::now() + grace);
}

#include "framework/system/ChildStart.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "framework/system/Environment.h"
#include "framework/system/SpawnPlan.h"
#include "framework/system/UniqueFd.h"

namespace {

// The lowest number a descriptor is copied to before it is placed: above
// every number a plan puts anything at, so that each is copied to its
// place from where no other place is, whatever numbers the originals had
// (a closed standard stream leaves 0 to a pipe, say).
constexpr int kAbovePlaces = 32;

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& s : strings) {
    pointers.push_back(const_cast<char*>(s.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

// The file actions and attributes of a plan; the reason where one could
// not be set.
int Describe(const ChildPlan& plan, const std::vector<UniqueFd>& copies, SpawnPlan& spawn) {
  int highest = STDERR_FILENO;
  for (const ChildPlan::Placed& placed : plan.placed) {
    highest = std::max(highest, placed.at);
  }
  const auto isPlaced = [&](int at) {
    return std::any_of(plan.placed.begin(), plan.placed.end(),
                       [at](const ChildPlan::Placed& p) { return p.at == at; });
  };
  int error = 0;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (error == 0 && !isPlaced(fd)) {
      error = posix_spawn_file_actions_addopen(&spawn.actions, fd, "/dev/null",
                                               fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
  }
  for (std::size_t i = 0; i < plan.placed.size() && error == 0; ++i) {
    const int at = plan.placed[i].at;
    error = copies[i].Valid()
                ? posix_spawn_file_actions_adddup2(&spawn.actions, copies[i].Get(), at)
                : posix_spawn_file_actions_addopen(&spawn.actions, at, "/dev/null", O_RDONLY, 0);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Everything of ours is close-on-exec already; this also covers a
  // descriptor opened without the flag, ours or our starter's.
  if (error == 0) {
    error = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, highest + 1);
  }
#endif
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
  if (error == 0 && !plan.folder.empty()) {
    error = posix_spawn_file_actions_addchdir_np(&spawn.actions, plan.folder.c_str());
  }
#endif
  sigset_t none;
  sigemptyset(&none);
  sigset_t every;
  sigfillset(&every);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (plan.apart == ChildPlan::Apart::kGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
  } else if (plan.apart == ChildPlan::Apart::kSession) {
    flags |= POSIX_SPAWN_SETSID;
  }
  if (error == 0) {
    error = posix_spawnattr_setsigmask(&spawn.attributes, &none);
  }
  if (error == 0) {
    error = posix_spawnattr_setsigdefault(&spawn.attributes, &every);
  }
  if (error == 0) {
    error = posix_spawnattr_setpgroup(&spawn.attributes, 0);
  }
  if (error == 0) {
    error = posix_spawnattr_setflags(&spawn.attributes, flags);
  }
  return error;
}

}  // namespace

Made<pid_t, int> StartChild(const ChildPlan& plan) {
  SpawnPlan spawn;
  if (!spawn.made) {
    return Made<pid_t, int>::Not(ENOMEM);
  }
  std::vector<UniqueFd> copies;
  for (const ChildPlan::Placed& placed : plan.placed) {
    copies.emplace_back(placed.fd >= 0 ? ::fcntl(placed.fd, F_DUPFD_CLOEXEC, kAbovePlaces) : -1);
    if (placed.fd >= 0 && !copies.back().Valid()) {
      return Made<pid_t, int>::Not(errno);
    }
  }
  if (const int error = Describe(plan, copies, spawn); error != 0) {
    return Made<pid_t, int>::Not(error);
  }
  const std::vector<char*> argv = Pointers(plan.arguments);
  const std::vector<char*> envp = ChildEnvironment(plan.settings, plan.dropped);
  pid_t pid = -1;
  const int error = plan.onPath ? posix_spawnp(&pid, plan.program.c_str(), &spawn.actions, &spawn.attributes,
                                               argv.data(), envp.data())
                                : posix_spawn(&pid, plan.program.c_str(), &spawn.actions, &spawn.attributes,
                                              argv.data(), envp.data());
  if (error != 0) {
    return Made<pid_t, int>::Not(error);
  }
  return pid;
}

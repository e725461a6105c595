#include "framework/system/ChildStart.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>

#include "framework/system/Environment.h"
#include "framework/system/ReapBy.h"
#include "framework/system/SpawnPlan.h"
#include "framework/system/UniqueFd.h"

namespace {

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& s : strings) {
    pointers.push_back(const_cast<char*>(s.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

// The most descriptors a plan places: what the child's part can hold
// without allocating.
constexpr std::size_t kMostPlaced = 8;

// The highest number the plan puts anything at, a standard stream at the
// least.
int HighestPlace(const ChildPlan& plan) {
  int highest = STDERR_FILENO;
  for (const ChildPlan::Placed& placed : plan.placed) {
    highest = std::max(highest, placed.at);
  }
  return highest;
}

// Whether the plan puts anything at this number.
bool IsPlaced(const ChildPlan& plan, int at) {
  return std::any_of(plan.placed.begin(), plan.placed.end(),
                     [at](const ChildPlan::Placed& placed) { return placed.at == at; });
}

#if !defined(POLLWATCH_HAVE_EXECVPE)

// The lowest number a descriptor is copied to before it is placed: above
// every number a plan puts anything at, so that each is copied to its
// place from where no other place is, whatever numbers the originals had
// (a closed standard stream leaves 0 to a pipe, say).
constexpr int kAbovePlaces = 32;

// The file actions and attributes of a plan; the reason where one could
// not be set.
int Describe(const ChildPlan& plan, const std::vector<UniqueFd>& copies, SpawnPlan& spawn) {
  const int highest = HighestPlace(plan);
  int error = 0;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (error == 0 && !IsPlaced(plan, fd)) {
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

// Through posix_spawn, where there is no execvpe to search PATH with an
// environment of our own from a vfork child: dearer on our side (a stack
// of its own mapped, each descriptor copied above the plan first), the
// same for the child.
Made<pid_t, int> StartPortably(const ChildPlan& plan) {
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

#endif

#if defined(POLLWATCH_HAVE_EXECVPE)

// The child's part, between vfork and exec: only async-signal-safe calls,
// and nothing of ours written but the reason it could not go on.
[[noreturn]] void Become(const ChildPlan& plan, char* const* argv, char* const* envp, const sigset_t& none,
                         volatile int* failed) {
  const auto fail = [failed] {
    *failed = errno;
    ::_exit(127);
  };
  // A handler of ours must not run in the child, and an ignored signal
  // survives exec: both go back to the default.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_DFL) {
      struct sigaction reset {};
      reset.sa_handler = SIG_DFL;
      (void)::sigaction(signal, &reset, nullptr);
    }
  }
  const int highest = HighestPlace(plan);
  // A descriptor that sits on a place another one goes to is moved above
  // them all first (a closed standard stream leaves 0 to a pipe, say); one
  // above them goes straight to its place.
  std::array<int, kMostPlaced> from{};
  for (std::size_t i = 0; i < plan.placed.size() && i < kMostPlaced; ++i) {
    from.at(i) = plan.placed[i].fd;
    if (from.at(i) >= 0 && from.at(i) <= highest && from.at(i) != plan.placed[i].at &&
        (from.at(i) = ::fcntl(from.at(i), F_DUPFD_CLOEXEC, highest + 1)) < 0) {
      fail();
    }
  }
  for (std::size_t i = 0; i < plan.placed.size() && i < kMostPlaced; ++i) {
    const int at = plan.placed[i].at;
    if (from.at(i) == at ? ::fcntl(at, F_SETFD, 0) != 0 : from.at(i) >= 0 && ::dup2(from.at(i), at) < 0) {
      fail();
    }
  }
  // /dev/null wherever nothing was placed, and where a place asked for it.
  int null = -1;
  const auto nullAt = [&](int at) {
    if (null < 0 && (null = ::open("/dev/null", O_RDWR)) < 0) {
      fail();
    }
    if (null != at && ::dup2(null, at) < 0) {
      fail();
    }
  };
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (!IsPlaced(plan, fd)) {
      nullAt(fd);
    }
  }
  for (std::size_t i = 0; i < plan.placed.size() && i < kMostPlaced; ++i) {
    if (from.at(i) < 0) {
      nullAt(plan.placed[i].at);
    }
  }
  if ((plan.apart == ChildPlan::Apart::kGroup && ::setpgid(0, 0) != 0) ||
      (plan.apart == ChildPlan::Apart::kSession && ::setsid() < 0) ||
      (!plan.folder.empty() && ::chdir(plan.folder.c_str()) != 0)) {
    fail();
  }
  if (null > highest) {
    ::close(null);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  if (plan.closeOthers) {
    ::closefrom(highest + 1);
  }
#endif
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (plan.onPath) {
    ::execvpe(plan.program.c_str(), argv, envp);
  } else {
    ::execve(plan.program.c_str(), argv, envp);
  }
  *failed = errno;
  ::_exit(127);
}

#endif

}  // namespace

Made<pid_t, int> StartChild(const ChildPlan& plan) {
  if (plan.placed.size() > kMostPlaced) {
    return Made<pid_t, int>::Not(EINVAL);
  }
#if !defined(POLLWATCH_HAVE_EXECVPE)
  return StartPortably(plan);
#else
  const std::vector<char*> argv = Pointers(plan.arguments);
  const std::vector<char*> envp = ChildEnvironment(plan.settings, plan.dropped);
  sigset_t all;
  sigset_t none;
  sigset_t ours;
  sigfillset(&all);
  sigemptyset(&none);
  // No handler of ours may run in the child while it shares our memory.
  (void)::pthread_sigmask(SIG_BLOCK, &all, &ours);
  volatile int failed = 0;
  // vfork on purpose: the child only execs, or exits, after a few
  // async-signal-safe calls, and our being held meanwhile is the point:
  // starting it maps, copies and asks nothing of ours (the runner starts a
  // listing every second).
  char* const* const args = argv.data();
  char* const* const env = envp.data();
  const pid_t pid = ::vfork();  // NOLINT(clang-analyzer-security.insecureAPI.vfork)
  if (pid == 0) {
    // NOLINTNEXTLINE(clang-analyzer-unix.Vfork): async-signal-safe calls only
    Become(plan, args, env, none, &failed);
  }
  // Back here once the child has exec'd or exited.
  const int reason = pid < 0 ? errno : failed;
  (void)::pthread_sigmask(SIG_SETMASK, &ours, nullptr);
  if (pid < 0 || reason != 0) {
    if (pid > 0) {
      (void)Reap(pid);
    }
    return Made<pid_t, int>::Not(reason);
  }
  return pid;
#endif
}

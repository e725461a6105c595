#include "framework/system/SpawnCommand.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "framework/system/ReapBy.h"

namespace {

#if defined(POLLWATCH_HAVE_EXECVPE)

// The child's part, between vfork and exec: only async-signal-safe calls,
// and nothing of ours written but the reason it could not go on.
[[noreturn]] void BecomeCommand(const SpawnRequest& request, const sigset_t& none, volatile int* failed) {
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
  // dup2 first: should our own 0 or 2 be closed, the pipe may sit on it,
  // and the /dev/null below would otherwise take its place before the copy.
  int null = -1;
  if (::dup2(request.stdoutFd, STDOUT_FILENO) < 0 || (null = ::open("/dev/null", O_RDWR)) < 0 ||
      ::dup2(null, STDIN_FILENO) < 0 ||
      ::dup2(request.errorToOutput ? STDOUT_FILENO : null, STDERR_FILENO) < 0 ||
      (request.ownGroup && ::setpgid(0, 0) != 0)) {
    *failed = errno;
    ::_exit(127);
  }
  if (null > STDERR_FILENO) {
    ::close(null);
  }
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execvpe(request.argv[0], request.argv, request.envp);
  *failed = errno;
  ::_exit(127);
}

#else

// The same through posix_spawnp, where there is no execvpe to search PATH
// with an environment of our own from a vfork child: dearer on our side
// (a stack of its own mapped, and the descriptors checked against the
// limit for each action), the same for the command.
pid_t SpawnPortably(const SpawnRequest& request, int& error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if ((error = posix_spawn_file_actions_init(&actions)) != 0) {
    return -1;
  }
  if ((error = posix_spawnattr_init(&attributes)) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t none;
  sigset_t every;
  sigemptyset(&none);
  sigfillset(&every);
  // dup2 first: should our own 0 or 2 be closed, the pipe may sit on it.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (request.ownGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  pid_t pid = -1;
  if ((error = posix_spawn_file_actions_adddup2(&actions, request.stdoutFd, STDOUT_FILENO)) == 0 &&
      (error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) == 0 &&
      (error = request.errorToOutput
                   ? posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO)
                   : posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0)) ==
          0 &&
      (error = posix_spawnattr_setsigmask(&attributes, &none)) == 0 &&
      (error = posix_spawnattr_setsigdefault(&attributes, &every)) == 0 &&
      (error = posix_spawnattr_setpgroup(&attributes, 0)) == 0 &&
      (error = posix_spawnattr_setflags(&attributes, flags)) == 0) {
    // A child whose exec failed is reaped by posix_spawnp itself.
    error = posix_spawnp(&pid, request.argv[0], &actions, &attributes, request.argv, request.envp);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

#endif

}  // namespace

pid_t SpawnCommand(const SpawnRequest& request, int& error) {
#if !defined(POLLWATCH_HAVE_EXECVPE)
  return SpawnPortably(request, error);
#else
  sigset_t all;
  sigset_t none;
  sigset_t ours;
  sigfillset(&all);
  sigemptyset(&none);
  // No handler of ours may run in the child while it shares our memory.
  (void)::pthread_sigmask(SIG_BLOCK, &all, &ours);
  volatile int failed = 0;
  // vfork on purpose: the child only execs, or exits, after a few
  // async-signal-safe calls, and our being held meanwhile is the point.
  const pid_t pid = ::vfork();  // NOLINT(clang-analyzer-security.insecureAPI.vfork)
  if (pid == 0) {
    BecomeCommand(request, none, &failed);  // NOLINT(clang-analyzer-unix.Vfork): async-signal-safe calls only
  }
  // Back here once the child has exec'd or exited.
  const int reason = pid < 0 ? errno : failed;
  (void)::pthread_sigmask(SIG_SETMASK, &ours, nullptr);
  if (pid < 0 || reason != 0) {
    if (pid > 0) {
      (void)Reap(pid);
    }
    error = reason;
    return -1;
  }
  return pid;
#endif
}

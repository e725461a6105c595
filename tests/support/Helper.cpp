/*
 * Turns the running binary into a helper process when its arguments ask for one. The functions
 * that build command lines start the same executable again with a role flag, and PlayRoleIfAsked,
 * in the new process, reads the role and its arguments by position, so both ends have to change
 * together. The roles played here that report readiness create their file only once they are set
 * up to be signalled or observed. The without-pidfd and alarm-blocked roles change the process and
 * then become the given command through exec.
 */
#include "tests/support/Helper.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "tests/support/PrivateLog.h"
#include "tests/support/WaylandOwner.h"
#include "tests/support/XOwner.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

constexpr const char* kRoleFlag = "--play-test-process";

const char* g_record = nullptr;
bool g_stubborn = false;

// Runs as a signal handler, so it formats the number by hand and keeps to async-signal-safe calls:
// no allocation, no stdio.
void OnTerm(int /*signal*/) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t ns =
      static_cast<std::uint64_t>(now.tv_sec) * 1000000000U + static_cast<std::uint64_t>(now.tv_nsec);
  // Filled from the end backwards, since the digits come out lowest first: 407 puts 7, 0 and 4 in
  // front of the newline, and line + at then points at the 4. A 64-bit value has at most 20
  // digits, so 32 bytes are enough.
  char line[32];
  std::size_t at = sizeof line;
  line[--at] = '\n';
  do {
    line[--at] = static_cast<char>('0' + ns % 10);
    ns /= 10;
  } while (ns != 0);
  const int fd = ::open(g_record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!::write(fd, line + at, sizeof line - at);
    ::close(fd);
  }
  // _exit skips the atexit handlers and destructors, which must not run inside a signal handler.
  if (!g_stubborn) {
    ::_exit(0);
  }
}

}  // namespace

// The link is resolved here, in the caller: /proc/self/exe passed on as it is would name whichever
// process opens it, such as a prefix command in between.
std::vector<std::string> XClientArgv(int lingerMs, const std::filesystem::path& ready) {
  return {std::filesystem::read_symlink("/proc/self/exe").string(), kRoleFlag, "x-client",
          std::to_string(lingerMs), ready.string()};
}

std::vector<std::string> TargetArgv(bool stubborn, const std::filesystem::path& record,
                                    const std::filesystem::path& ready) {
  return {std::filesystem::read_symlink("/proc/self/exe").string(), kRoleFlag,
          stubborn ? "stubborn" : "target", record.string(), ready.string()};
}

std::vector<std::string> LauncherArgv(const std::filesystem::path& programPath,
                                      const std::filesystem::path& pidFile) {
  return {std::filesystem::read_symlink("/proc/self/exe").string(), kRoleFlag, "launcher",
          programPath.string(), pidFile.string()};
}

std::vector<std::string> CrowdArgv(int size, const std::filesystem::path& ready) {
  return {std::filesystem::read_symlink("/proc/self/exe").string(), kRoleFlag, "crowd", std::to_string(size),
          ready.string()};
}

std::vector<std::string> WithAlarmBlockedPrefix() {
  return {std::filesystem::read_symlink("/proc/self/exe").string(), kRoleFlag, "alarm-blocked"};
}

std::vector<std::string> WithoutPidfdPrefix() {
  return {std::filesystem::read_symlink("/proc/self/exe").string(), kRoleFlag, "without-pidfd"};
}

namespace {

bool Touch(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

int PlayCrowd(int size, const char* ready) {
  // Blocked before the forks, so a SIGTERM that comes early stays pending until sigwait takes it.
  // The children inherit the mask, which is why they are ended with SIGKILL.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &term, nullptr);
  std::vector<pid_t> children;
  children.reserve(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (;;) {
        ::pause();
      }
    }
    if (pid > 0) {
      children.push_back(pid);
    }
  }
  // If a fork or the ready file fails, nothing waits for SIGTERM: the children made so far are
  // killed and reaped at once, and the role returns 1.
  const bool gathered = static_cast<int>(children.size()) == size && Touch(ready);
  int signal = 0;
  if (gathered) {
    sigwait(&term, &signal);
  }
  for (const pid_t child : children) {
    ::kill(child, SIGKILL);
  }
  for (const pid_t child : children) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return gathered ? 0 : 1;
}

int PlayXClient(int lingerMs, const char* ready) {
  // xcb_connect gives a connection object even when it fails, so the error is asked for separately
  // and the object is released on both paths.
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0 || !Touch(ready)) {
    xcb_disconnect(connection);
    return 2;
  }
  // Null once the connection has broken.
  while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
    std::free(event);  // NOLINT(cppcoreguidelines-no-malloc): xcb's allocation
  }
  xcb_disconnect(connection);
  std::this_thread::sleep_for(std::chrono::milliseconds(lingerMs));
  return 0;
}

int PlayLauncher(const char* program, const char* pidFile) {
  // Blocked before the ready file appears: a SIGUSR1 sent the moment the file is seen would
  // otherwise end the process by its default action.
  sigset_t go;
  sigemptyset(&go);
  sigaddset(&go, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &go, nullptr);
  if (!Touch((std::string(pidFile) + ".ready").c_str())) {
    return 2;
  }
  int signal = 0;
  sigwait(&go, &signal);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The spawned program would inherit the blocked SIGUSR1 across exec, so it is given an empty
  // mask.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  char* childArgv[] = {const_cast<char*>(program), nullptr};  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  pid_t child = -1;
  const int rc = posix_spawn(&child, program, nullptr, &attributes, childArgv, environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    return 3;
  }
  // Written under another name and then renamed, so that whoever waits for pidFile never reads it
  // empty or half written.
  const std::string written = std::string(pidFile) + ".new";
  const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string text = std::to_string(child);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    return 4;
  }
  ::close(fd);
  ::rename(written.c_str(), pidFile);
  for (;;) {
    ::pause();
  }
}

// As a sandbox whose seccomp filter does not know pidfd_open would have
// it: the call fails with ENOSYS, everything else goes through. The filter
// holds across exec, for the program and everything it starts.
int ExecWithoutPidfd(char** argv) {
  // The filter loads the call's number and compares it: on a match it goes on to the ENOSYS
  // return, otherwise it skips that one instruction and reaches the allow.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // Without no_new_privs the kernel refuses a filter from a process that lacks CAP_SYS_ADMIN.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
    return 5;
  }
  ::execvp(argv[0], argv);
  // Reached only when exec failed.
  return 6;
}

}  // namespace

std::optional<int> PlayRoleIfAsked(int argc, char** argv) {
  // The roles that carry a whole command come before the check for exactly five arguments, which
  // would turn most of them away. argv + 3 is already a valid argument vector, as argv ends with a
  // null pointer.
  if (argc >= 4 && std::strcmp(argv[1], kRoleFlag) == 0 && std::strcmp(argv[2], "without-pidfd") == 0) {
    return ExecWithoutPidfd(argv + 3);
  }
  if (argc >= 4 && std::strcmp(argv[1], kRoleFlag) == 0 && std::strcmp(argv[2], "alarm-blocked") == 0) {
    // A blocked signal stays blocked across exec.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::sigprocmask(SIG_BLOCK, &alarm, nullptr);
    ::execvp(argv[3], argv + 3);
    return 6;
  }
  if (argc >= 6 && std::strcmp(argv[1], kRoleFlag) == 0 && std::strcmp(argv[2], "private-log") == 0) {
    return ExecWithPrivateLog(argv[3], argv[4], argv + 5);
  }
  // No role was asked for, so the caller goes on as usual.
  if (argc != 5 || std::strcmp(argv[1], kRoleFlag) != 0) {
    return std::nullopt;
  }
  if (std::strcmp(argv[2], "launcher") == 0) {
    return PlayLauncher(argv[3], argv[4]);
  }
  if (std::strcmp(argv[2], "x-owner") == 0) {
    return PlayXOwner(argv[3], argv[4]);
  }
  if (std::strcmp(argv[2], "wayland-owner") == 0) {
    return PlayWaylandOwner(argv[3], argv[4]);
  }
  if (std::strcmp(argv[2], "slow-wayland-owner") == 0) {
    return PlaySlowWaylandOwner(argv[3], argv[4]);
  }
  if (std::strcmp(argv[2], "persistence-manager") == 0) {
    return PlayPersistenceManager(argv[4]);
  }
  if (std::strcmp(argv[2], "stale-hand-off-manager") == 0) {
    return PlayStaleHandOffManager(std::atoi(argv[3]), argv[4]);
  }
  if (std::strcmp(argv[2], "x-client") == 0) {
    return PlayXClient(std::atoi(argv[3]), argv[4]);
  }
  if (std::strcmp(argv[2], "crowd") == 0) {
    return PlayCrowd(std::atoi(argv[3]), argv[4]);
  }
  // Any role name not matched above ends up here as a plain target; only "stubborn" is compared.
  // Both globals are set before the handler is installed, because it reads them.
  g_stubborn = std::strcmp(argv[2], "stubborn") == 0;
  g_record = argv[3];
  struct sigaction action {};
  action.sa_handler = OnTerm;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  // Created after sigaction, so a SIGTERM sent once the file exists is recorded and does not
  // simply kill the process.
  if (!Touch(argv[4])) {
    return 2;
  }
  // pause returns after each handled signal, so a stubborn target has to go back to waiting.
  for (;;) {
    ::pause();
  }
}

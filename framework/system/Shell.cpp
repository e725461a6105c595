#include "Shell.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "OpenPipe.h"
#include "PollUntil.h"
#include "ProcessHandle.h"
#include "ReadToEnd.h"
#include "ScopeExit.h"
#include "UniqueFd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace {

constexpr std::size_t kInitialResult = std::size_t{16} * 1024;

// Waits for the child to end; -1 when it cannot be waited for.
int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return status;
}

// The environment a command starts with: ours, less what the settings
// replace, then the settings. Points into environ and into settings, so it
// copies nothing; valid while both stay as they are.
std::vector<char*> CommandEnvironment(std::vector<std::string>& settings) {
  std::vector<char*> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view inherited = *entry;
    bool replaced = false;
    for (const std::string& setting : settings) {
      const std::size_t nameEnd = setting.find('=') + 1;  // the name and its "="
      replaced = replaced || inherited.substr(0, nameEnd) == std::string_view(setting).substr(0, nameEnd);
    }
    if (!replaced) {
      entries.push_back(*entry);
    }
  }
  for (std::string& setting : settings) {
    entries.push_back(setting.data());
  }
  entries.push_back(nullptr);
  return entries;
}

}  // namespace

void Shell::SetEnvironment(const std::string& name, const std::string& value) {
  if (name.empty() || name.find_first_of(std::string("=\0", 2)) != std::string::npos ||
      value.find('\0') != std::string::npos) {
    environmentValid_ = false;
    return;
  }
  environment_.push_back(name + "=" + value);
}

void Shell::Execute(const std::string& command, const std::string& parameter) {
  result_.clear();
  succeeded_ = false;

  // argv strings end at the first NUL: such a text cannot reach the command
  // as it stands, and running it cut short would run something else.
  if (command.find('\0') != std::string::npos || parameter.find('\0') != std::string::npos ||
      !environmentValid_) {
    return;
  }

  UniqueFd readEnd;
  UniqueFd writeEnd;
  if (!OpenPipe(readEnd, writeEnd)) {
    return;
  }

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    return;
  }
  const ScopeExit destroyActions([&actions] { posix_spawn_file_actions_destroy(&actions); });
  // dup2 first: should our own 0 or 2 be closed, the pipe may sit on it, and
  // the /dev/null opens below would otherwise close it before it is copied.
  if (posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), STDOUT_FILENO) != 0 ||
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0) {
    return;
  }

  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    return;
  }
  const ScopeExit destroyAttributes([&attributes] { posix_spawnattr_destroy(&attributes); });
  // We may ignore SIGPIPE and the terminal's signals ourselves; an ignored
  // signal survives exec, and the command should not inherit that, nor any
  // signal mask of ours.
  sigset_t noSignals;
  sigset_t defaultSignals;
  sigemptyset(&noSignals);
  sigemptyset(&defaultSignals);
  for (const int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTSTP}) {
    sigaddset(&defaultSignals, signal);
  }
  // A command that may have to be ended leads a process group of its own,
  // so that what it started (a script's children, holding the pipe) ends
  // with it.
  const bool limited = timeLimit_.has_value();
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (limited) {
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  if (posix_spawnattr_setsigmask(&attributes, &noSignals) != 0 ||
      posix_spawnattr_setsigdefault(&attributes, &defaultSignals) != 0 ||
      posix_spawnattr_setpgroup(&attributes, 0) != 0 || posix_spawnattr_setflags(&attributes, flags) != 0) {
    return;
  }

  std::string argv0 = command;
  std::string argv1 = parameter;
  char* argv[] = {argv0.data(), argv1.data(), nullptr};
  std::vector<char*> environment;
  if (!environment_.empty()) {
    environment = CommandEnvironment(environment_);
  }
  char** envp = environment.empty() ? environ : environment.data();
  const Deadline deadline = limited ? std::chrono::steady_clock::now() + *timeLimit_ : Deadline::max();
  pid_t pid = -1;
  if (posix_spawnp(&pid, command.c_str(), &actions, &attributes, argv, envp) != 0) {
    return;  // glibc has already reaped a child whose exec failed
  }

  // Unreaped, the number stays the child's, and so does its group's: both
  // are safe to signal until the reap.
  const ProcessHandle child = limited ? ProcessHandle::Open(std::to_string(pid)) : ProcessHandle();
  bool reaped = false;
  // Reaps on every way out, a failed allocation while reading included. The
  // read end is closed before the wait, so a child still writing gets EPIPE
  // instead of blocking both of us forever; one that may hang is ended.
  const ScopeExit reapOnUnwind([&] {
    if (!reaped) {
      readEnd.Reset();
      if (limited) {
        ::kill(-pid, SIGKILL);
      }
      Reap(pid);
    }
  });
  writeEnd.Reset();  // our copy would keep EOF from ever arriving
  // Room for a listing of a few hundred processes in one allocation, and
  // under the 64 KiB whose release makes malloc consolidate its heap.
  result_.reserve(kInitialResult);
  bool inTime = true;
  bool readAll = false;
  if (limited) {
    readAll = ReadToEnd(readEnd.Get(), result_, [&] { return PollUntil(readEnd.Get(), POLLIN, deadline); });
    // Where no handle can be had, the wait for the exit is not bounded.
    inTime = readAll && (!child.Held() || child.EndsBy(deadline));
    if (!inTime) {
      ::kill(-pid, SIGKILL);
    }
  } else {
    readAll = ReadToEnd(readEnd.Get(), result_);
  }
  readEnd.Reset();
  const int status = Reap(pid);
  reaped = true;

  succeeded_ = inTime && readAll && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#include "Shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "ScopeExit.h"
#include "UniqueFd.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// Appends everything readable from fd until EOF. False on a read error.
bool ReadToEnd(int fd, std::string& out) {
  for (;;) {
    const std::size_t used = out.size();
    out.resize(used + kReadChunk);
    const ssize_t n = ::read(fd, out.data() + used, kReadChunk);
    if (n < 0 && errno == EINTR) {
      out.resize(used);
      continue;
    }
    out.resize(used + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n <= 0) {
      return n == 0;
    }
  }
}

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

// The environment a command starts with: ours, with the overrides in place
// of what they name. Empty when an override cannot be written as one entry.
std::vector<std::string> CommandEnvironment(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> entries;
  for (const auto& [name, value] : overrides) {
    if (name.empty() || name.find_first_of(std::string("=\0", 2)) != std::string::npos ||
        value.find('\0') != std::string::npos) {
      return {};
    }
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view inherited = *entry;
    bool overridden = false;
    for (const auto& override : overrides) {
      const std::string& name = override.first;
      overridden = overridden || (inherited.starts_with(name) && inherited.size() > name.size() &&
                                  inherited[name.size()] == '=');
    }
    if (!overridden) {
      entries.emplace_back(inherited);
    }
  }
  for (const auto& [name, value] : overrides) {
    entries.push_back(name + "=" + value);
  }
  return entries;
}

}  // namespace

void Shell::Execute(const std::string& command, const std::string& parameter) {
  result_.clear();
  succeeded_ = false;

  // argv strings end at the first NUL: such a text cannot reach the command
  // as it stands, and running it cut short would run something else.
  if (command.find('\0') != std::string::npos || parameter.find('\0') != std::string::npos) {
    return;
  }

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return;
  }
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);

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
  if (posix_spawnattr_setsigmask(&attributes, &noSignals) != 0 ||
      posix_spawnattr_setsigdefault(&attributes, &defaultSignals) != 0 ||
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
    return;
  }

  std::string argv0 = command;
  std::string argv1 = parameter;
  char* argv[] = {argv0.data(), argv1.data(), nullptr};
  char** envp = environ;
  std::vector<std::string> entries;
  std::vector<char*> entryPointers;
  if (!environment_.empty()) {
    entries = CommandEnvironment(environment_);
    if (entries.empty()) {
      return;  // an override that no environment entry can carry
    }
    for (std::string& entry : entries) {
      entryPointers.push_back(entry.data());
    }
    entryPointers.push_back(nullptr);
    envp = entryPointers.data();
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, command.c_str(), &actions, &attributes, argv, envp) != 0) {
    return;  // glibc has already reaped a child whose exec failed
  }

  bool reaped = false;
  // Reaps on every way out, a failed allocation while reading included. The
  // read end is closed before the wait, so a child still writing gets EPIPE
  // instead of blocking both of us forever.
  const ScopeExit reapOnUnwind([&] {
    if (!reaped) {
      readEnd.Reset();
      Reap(pid);
    }
  });
  writeEnd.Reset();  // our copy would keep EOF from ever arriving
  const bool readAll = ReadToEnd(readEnd.Get(), result_);
  readEnd.Reset();
  const int status = Reap(pid);
  reaped = true;

  succeeded_ = readAll && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "tests/support/TempDir.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& out,
                           const std::filesystem::path& err, int passFd, bool ownGroup)
    : ownGroup_(ownGroup) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownGroup) {
    // Group 0 makes the child's own PID its group ID, which is what lets KillAndReap address the
    // group as -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (passFd >= 0) {
    // The actions run in the order they are added: passFd is copied before the opens below replace
    // descriptors 0 to 2, which may include it.
    posix_spawn_file_actions_adddup2(&actions, passFd, kPassedFd);
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  pointers.reserve(args.size() + 1);
  for (auto& arg : args) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);
  // The result is the error number itself, not -1 with errno. The destructor does not run when the
  // constructor throws, so no signal is sent to a PID that was never set.
  const int rc = posix_spawnp(&pid_, args.front().c_str(), &actions, &attributes, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    throw std::runtime_error("cannot start " + args.front());
  }
}

std::unique_ptr<ChildProcess> ChildProcess::Adopt(pid_t pid) {
  std::unique_ptr<ChildProcess> adopted(new ChildProcess());
  adopted->pid_ = pid;
  return adopted;
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    KillAndReap(SIGKILL);
  }
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A stored status skips the loop, for a second wait4 on a reaped PID would fail. The deadline is
  // looked at after the wait, so a timeout of 0, as Running passes, still asks the kernel once.
  while (!status_) {
    int status = 0;
    rusage usage{};
    const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      status_ = status;
      peakKiB_ = usage.ru_maxrss;
    } else if (done < 0 && errno != EINTR) {
      throw std::runtime_error("waitpid failed");
    } else if (std::chrono::steady_clock::now() >= deadline) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return status_;
}

bool ChildProcess::Running() { return !WaitFor(std::chrono::milliseconds(0)); }

void ChildProcess::KillAndReap(int signal) {
  if (status_) {
    return;
  }
  // The group's helpers too, while the unreaped leader still holds the
  // group's ID: once it is reaped, the ID may go to some other group.
  ::kill(ownGroup_ ? -pid_ : pid_, signal);
  if (ownGroup_) {
    // What of the group outlives its leader (a child it forked that holds
    // its signals blocked, and with them every descriptor of its, its
    // clients' connections too) gets SIGKILL as the leader ends, before it
    // is reaped: so does a logout.
    if (!EndedUnreaped(std::chrono::seconds(10)) && signal != SIGKILL) {
      ::kill(-pid_, SIGKILL);
      (void)EndedUnreaped(std::chrono::seconds(10));
    }
    ::kill(-pid_, SIGKILL);
    WaitFor(std::chrono::seconds(10));
    return;
  }
  // Bounded, as every wait here: a process that ignores the signal gets
  // SIGKILL, and one that not even that ends in time is left to the
  // subreaper above us rather than hang the test.
  if (!WaitFor(std::chrono::seconds(10)) && signal != SIGKILL) {
    ::kill(pid_, SIGKILL);
    WaitFor(std::chrono::seconds(10));
  }
}

bool ChildProcess::EndedUnreaped(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
        info.si_pid == pid_) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string RunCommand(const std::vector<std::string>& argv, int* status) {
  const TempDir dir;
  const auto out = dir.Path() / "out";
  ChildProcess child(argv, out);
  // A command still running after 30 s gives -1, which WIFEXITED does not take for an exit, so
  // *status is -1 too.
  const int wait = child.WaitFor(std::chrono::seconds(30)).value_or(-1);
  if (status != nullptr) {
    *status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  }
  return ReadFile(out);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A process a test starts, found on PATH, with stdin from /dev/null. Its
// stdout and stderr go to the files given, or to /dev/null; passFd, when
// given, becomes its descriptor 3. Whatever happens in the test, the
// process is killed and reaped at the end: with ownGroup, everything in the
// process group it leads, for a server that starts helpers of its own.
class ChildProcess {
 public:
  static constexpr int kPassedFd = 3;

  explicit ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& out = "/dev/null",
                        const std::filesystem::path& err = "/dev/null", int passFd = -1,
                        bool ownGroup = false);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&&) = delete;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  // Takes over a process that is already this process's child, an orphan
  // it inherited as a subreaper, say.
  static std::unique_ptr<ChildProcess> Adopt(pid_t pid);

  [[nodiscard]] pid_t Pid() const { return pid_; }
  [[nodiscard]] std::string PidText() const { return std::to_string(pid_); }

  // The wait status once the process has ended, or nothing at the deadline.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout);
  [[nodiscard]] bool Running();
  // Its peak resident set in KiB, as the kernel counted it, once WaitFor
  // has seen it end.
  [[nodiscard]] std::optional<long> PeakKiB() const { return peakKiB_; }
  // Sends the signal and reaps: afterwards no process, not even a zombie,
  // holds the PID. One that outlasts the signal for 10 s gets SIGKILL; the
  // wait is bounded all the same. With ownGroup, whatever of the group is
  // left once the leader has ended gets SIGKILL.
  void KillAndReap(int signal);

 private:
  ChildProcess() = default;
  // Whether the process has ended within the timeout, left unreaped.
  [[nodiscard]] bool EndedUnreaped(std::chrono::milliseconds timeout) const;

  pid_t pid_ = -1;
  bool ownGroup_ = false;
  std::optional<int> status_;
  std::optional<long> peakKiB_;
};

// Runs a short command to its end and returns its stdout; the exit code
// goes to *status when asked for.
std::string RunCommand(const std::vector<std::string>& argv, int* status = nullptr);

// Polls condition every 20 ms until it holds or the timeout passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

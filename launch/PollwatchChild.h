#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "framework/system/Made.h"

// The pollwatch a launch starts, from PATH, as a well-made command leaves
// a process behind: in a session of its own (what a terminal does to the
// caller does not reach it), its standard input, output and error on
// /dev/null (a caller reading our output to its end is not kept waiting),
// "/" as its folder (it holds no mount), no descriptor of ours or the
// caller's, the default signal dispositions and an empty signal mask
// (whatever the caller ignored or blocked), and the caller's environment
// with the settings in place of any of the same names, those dropped left
// out.
class PollwatchChild {
 public:
  // It, or why it could not be started (not on PATH): an errno.
  static Made<std::unique_ptr<PollwatchChild>, int> Start(const std::vector<std::string>& settings,
                                                          const std::vector<std::string>& dropped);
  PollwatchChild(const PollwatchChild&) = delete;
  PollwatchChild& operator=(const PollwatchChild&) = delete;
  PollwatchChild(PollwatchChild&&) = delete;
  PollwatchChild& operator=(PollwatchChild&&) = delete;
  // One not released is ended.
  ~PollwatchChild();

  [[nodiscard]] pid_t Pid() const { return pid_; }
  // Whether it has ended, reaping it if so; a child of ours keeps its
  // number until then, so no other process can be mistaken for it.
  bool Ended();
  // Its exit status, 128 + the signal that ended it, once Ended said so.
  [[nodiscard]] int Status() const { return status_; }
  // SIGTERM (so ended, it terminates nothing), then SIGKILL where it is
  // still there after grace; true once it has been reaped.
  bool End(std::chrono::milliseconds grace);
  // It works: it stays when we go.
  void Release() { released_ = true; }

 private:
  explicit PollwatchChild(pid_t pid) : pid_(pid) {}
  // Reaps it where it has ended, waiting until the deadline at most; true
  // once it has been reaped.
  bool Reaped(std::chrono::steady_clock::time_point deadline);

  pid_t pid_;
  bool released_ = false;
  // Its exit status once reaped (where it is 0 or more), else -1.
  int status_ = -1;
};

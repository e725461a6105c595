#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Runs one command to completion and keeps its standard output.
//
// The command is found on PATH and gets exactly two argv elements, the
// command and the parameter text, so no character of the parameter is ever
// read by a shell. Its stdin is /dev/null and its stderr is discarded unless
// asked for: error chatter is no part of a command's result, and this
// program prints nothing.
class Shell {
 public:
  // The command gets name=value in its environment, in place of any value
  // it would inherit. Ours stays as it is. A setting that no environment
  // entry can carry (an empty name, "=" in the name, NUL anywhere) would
  // reach the command as something else: then nothing runs.
  void SetEnvironment(const std::string& name, const std::string& value);

  // From the next Execute on, a command that has not ended within limit is
  // ended, with whatever it started, by SIGKILL to the process group it
  // then leads, and does not succeed. Without one, Execute waits as long
  // as the command runs.
  void SetTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }

  // From the next Execute on, what the command writes on stderr is kept
  // in Result() too, in the order it was written: for a command whose
  // answer is in its message.
  void KeepErrorOutput() { keepErrorOutput_ = true; }

  // Returns only once the command has ended and has been reaped.
  void Execute(const std::string& command, const std::string& parameter);

  // Everything the command wrote to stdout; empty when it could not start.
  [[nodiscard]] const std::string& Result() const { return result_; }

  // True when the command started, exited by itself and returned status 0.
  // A command that could not start, was killed by a signal or exited
  // non-zero did not succeed, whatever it printed before.
  [[nodiscard]] bool Succeeded() const { return exitStatus_ == 0; }

  // True when the command started and exited by itself within any time
  // limit, whatever its status: it had its say. False when it could not be
  // started (no process, no such program, no descriptors), was ended by a
  // signal or by the limit, or could not be waited for.
  [[nodiscard]] bool Ran() const { return exitStatus_.has_value(); }

  // The status the command exited with, where it Ran(); else nothing.
  [[nodiscard]] std::optional<int> ExitStatus() const { return exitStatus_; }

 private:
  std::vector<std::string> environment_;  // "NAME=VALUE" entries
  bool environmentValid_ = true;
  std::optional<std::chrono::milliseconds> timeLimit_;
  bool keepErrorOutput_ = false;
  std::string result_;
  // Set where it Ran(): what Ran() and Succeeded() say follows from it.
  std::optional<int> exitStatus_;
};

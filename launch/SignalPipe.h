#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "framework/system/Made.h"
#include "framework/system/UniqueFd.h"

// Signals turned into bytes on a pipe of ours, so that a wait on other
// descriptors can wait on them too. A signal the caller left ignored stays
// ignored (a shell's background job, nohup): that is the caller's word,
// not ours to overturn; but for SIGCHLD, whose being ignored would have
// the kernel reap our children unasked. The dispositions come back when
// the object goes.
class SignalPipe {
 public:
  // The pipe, or why the system refused it (an errno).
  static Made<std::unique_ptr<SignalPipe>, int> Catch(std::initializer_list<int> signals);
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;
  SignalPipe(SignalPipe&&) = delete;
  SignalPipe& operator=(SignalPipe&&) = delete;
  ~SignalPipe();

  // Readable once a signal has come.
  [[nodiscard]] int Fd() const { return readEnd_.Get(); }
  // Empties the pipe; the first of these signals that came since, or 0.
  int Take(std::initializer_list<int> wanted);

 private:
  SignalPipe() = default;

  UniqueFd readEnd_;
  UniqueFd writeEnd_;
  int caught_ = 0;  // a wanted signal already taken out of the pipe
  std::vector<int> signals_;
};

#pragma once

#include <string_view>
#include <utility>

#include "framework/system/UniqueFd.h"

// One process held by identity, not by its number. On Linux that is a
// pidfd: it keeps naming the process it was opened for after that process
// has ended, however soon its number goes to another, and becomes readable
// the moment it ends. Where none can be had (another system, a kernel older
// than 5.3, a sandbox that refuses the call, a text that is not a plain
// process ID, no such process running), the handle holds nothing, and the
// caller has only the number to go by.
class ProcessHandle {
 public:
  ProcessHandle();
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ~ProcessHandle();

  // The process that pidText names now, held where it can be.
  static ProcessHandle Open(std::string_view pidText);
  // A process held already, by a pidfd this process was given.
  static ProcessHandle Adopt(UniqueFd pidfd) { return ProcessHandle(std::move(pidfd)); }

  [[nodiscard]] bool Held() const { return fd_.Valid(); }
  // The pidfd, for a wait on it beside other descriptors: readable once the
  // process has ended; -1 when nothing is held.
  [[nodiscard]] int Descriptor() const { return fd_.Get(); }
  // True once the held process has ended, a zombie that its parent has not
  // reaped yet included: it runs nothing any more. False when nothing is held.
  [[nodiscard]] bool Ended() const;
  // Whether the descriptor held is a pidfd of the process that pidText
  // names, or of one that has ended and been reaped (its number no longer
  // its own to tell). False for anything else: nothing held, a descriptor
  // of another kind, another process, or a system that cannot say.
  [[nodiscard]] bool Names(std::string_view pidText) const;

 private:
  explicit ProcessHandle(UniqueFd fd);

  UniqueFd fd_;
};

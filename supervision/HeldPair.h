#pragma once

#include <string>

#include "framework/system/ProcessHandle.h"
#include "process/Presence.h"
#include "process/TerminationOutcome.h"

// The pair the supervision rule watches: the two PID texts as handed off,
// and the processes they named then, held by identity where they could be
// (a pidfd), as whoever runs the rule keeps them (the application, or the
// guard once the window has gone). What the rule asks goes to the process
// it names, corrected by its handle. A view: the texts and handles stay
// the keeper's, and must outlive it.
class HeldPair {
 public:
  HeldPair(const std::string& watched, const std::string& target, const ProcessHandle& watchedProcess,
           const ProcessHandle& targetProcess)
      : watched_(&watched),
        target_(&target),
        watchedProcess_(&watchedProcess),
        targetProcess_(&targetProcess) {}

  [[nodiscard]] const std::string& Watched() const { return *watched_; }
  [[nodiscard]] const std::string& Target() const { return *target_; }

  // Whether the listing shows the watched process, or the target, each
  // corrected by its handle: an ended one is gone whatever a listing
  // would show, a running one there when the listing failed.
  [[nodiscard]] Presence FindWatched() const;
  [[nodiscard]] Presence FindTarget() const;
  // Whether the target is held and still runs: then it is the very
  // process the hand-off named, whatever a listing would add.
  [[nodiscard]] bool TargetRunsHeld() const;
  // The termination request to the target, unless it is held and ended.
  [[nodiscard]] TerminationOutcome KillTarget() const;

  // The same for a PID text, where it is one of the two (else as the
  // listing alone says): for callers that have only the text.
  [[nodiscard]] Presence FindPID(const std::string& pid) const;
  [[nodiscard]] TerminationOutcome KillPID(const std::string& pid) const;

 private:
  [[nodiscard]] const ProcessHandle* Held(const std::string& pid) const;

  const std::string* watched_;
  const std::string* target_;
  const ProcessHandle* watchedProcess_;
  const ProcessHandle* targetProcess_;
};

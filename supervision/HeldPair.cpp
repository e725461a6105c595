#include "supervision/HeldPair.h"

#include "process/HeldLookup.h"

namespace {

const ProcessHandle* IfHeld(const ProcessHandle& process) { return process.Held() ? &process : nullptr; }

}  // namespace

Presence HeldPair::FindWatched() const { return LookUpHeldPID(*watched_, IfHeld(*watchedProcess_)); }

Presence HeldPair::FindTarget() const { return LookUpHeldPID(*target_, IfHeld(*targetProcess_)); }

bool HeldPair::TargetRunsHeld() const { return targetProcess_->Held() && !targetProcess_->Ended(); }

TerminationOutcome HeldPair::KillTarget() const {
  return RequestTerminationUnlessEnded(*target_, IfHeld(*targetProcess_));
}

Presence HeldPair::FindPID(const std::string& pid) const { return LookUpHeldPID(pid, Held(pid)); }

TerminationOutcome HeldPair::KillPID(const std::string& pid) const {
  return RequestTerminationUnlessEnded(pid, Held(pid));
}

const ProcessHandle* HeldPair::Held(const std::string& pid) const {
  if (pid == *watched_ && watchedProcess_->Held()) {
    return watchedProcess_;
  }
  if (pid == *target_ && targetProcess_->Held()) {
    return targetProcess_;
  }
  return nullptr;
}

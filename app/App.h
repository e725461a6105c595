#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "framework/system/ExitStatus.h"
#include "framework/system/ProcessHandle.h"
#include "framework/toolkit/Application.h"
#include "framework/toolkit/DescriptorWatch.h"
#include "handoff/HandOff.h"
#include "supervision/HeldPair.h"
#include "supervision/ListingOutage.h"
#include "supervision/SupervisionRule.h"

// The application object. It holds the two PID texts handed over on the
// clipboard, which stay as Event_Open set them for the rest of the run, and
// the two processes they named then, held by identity where they could be.
class App : public Application {
 public:
  // Its statuses besides the rule's (ExitStatus): kNoInput when the
  // hand-off could not be read from the clipboard, or names PID 1 as its
  // target, before any supervision; kTempFail when whoever asked for the
  // word that the pair is watched (NOTIFY_SOCKET) is gone before it could
  // be told (a launcher killed meanwhile may have been followed by
  // another, whose pair this may be); kSoftware when start-up did not
  // reach the hand-off's read within kStartUpBound (the toolkit could not
  // start: a thread of its own that the system would not create). Nothing
  // has been terminated in any of them.
  static constexpr std::chrono::seconds kStartUpBound{10};
  // How long the end may take once the run's status is known.
  static constexpr std::chrono::seconds kEndBound{2};
  // Takes out of the environment, before anything else runs, what a
  // launcher set for this process alone: where the hand-off waits, and
  // whom to tell once it is taken (NOTIFY_SOCKET). Nothing that pollwatch
  // runs inherits either.
  static void TakeLaunchEnvironment();

  // NOLINTBEGIN(misc-non-private-member-variables-in-classes): read by the
  // supervision cycle, written once by Event_Open
  std::string fMyProcessPID;  // the watched process
  std::string fTargetPID;     // terminated once the watched one is gone
  // NOLINTEND(misc-non-private-member-variables-in-classes)

  // Takes the hand-off text "WATCHED,TARGET" from the clipboard, holds the
  // two processes it names, moves the window out of sight and starts the
  // supervision timer; then tells whoever asked (NOTIFY_SOCKET) that it
  // watches. The watched process's end runs a cycle at once. A clipboard
  // that cannot be read quits with ExitStatus::kNoInput.
  void Event_Open() override;
  void Constructor() {}

  // The pair as Open read it, with the processes it named then, held by
  // identity where they could be: what the supervision rule runs on.
  [[nodiscard]] HeldPair Pair() const { return {fMyProcessPID, fTargetPID, watched_, target_}; }

  [[nodiscard]] ListingOutage& Outage() { return outage_; }

  // Leaves one line in the system log where the run ends with status and
  // the job undone once the pair was read: the rule's 69, 71 and 77, and an
  // internal error. Nothing for any other end, the main road's above all.
  static void LogUndoneJob(int status);

 private:
  bool pairRead_ = false;
  ProcessHandle watched_;
  ProcessHandle target_;
  std::unique_ptr<DescriptorWatch> watchedEnd_;  // goes before the descriptor it watches
  ListingOutage outage_;
};

// The application object as an App; NilObjectException when there is none.
class App& App();

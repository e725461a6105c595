/*
 * Starts pollwatch, at most three times, and serves it the hand-off through the road it is given.
 * The waiting is done in the road's serve; when that returns without failure or loss of the
 * hand-off, the loop weighs pollwatch's readiness message first, then a stop signal, then the
 * child's end. Only a child that ended without its word leads to another attempt; every other
 * outcome returns. The child is released only after naming the right pair.
 */
#include "launch/PollwatchWait.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "framework/system/ExitStatus.h"
#include "handoff/HandOff.h"
#include "launch/LaunchBounds.h"
#include "launch/PollwatchChild.h"
#include "launch/ReadinessSocket.h"
#include "launch/Say.h"
#include "launch/SignalPipe.h"

using std::chrono::steady_clock;

LaunchEnding AwaitPollwatch(const Road& road, SignalPipe& signals, ReadinessSocket& readiness,
                            Deadline launchEnd) {
  std::vector<std::string> ours = road.environment;
  ours.push_back("NOTIFY_SOCKET=" + readiness.Address());
  std::vector<std::string> dropped = road.dropped;
  // LISTEN_FDS and LISTEN_PID tell of descriptors passed to the caller, which pollwatch does not
  // get.
  dropped.insert(dropped.end(), {"NOTIFY_SOCKET", HandOff::kVariable, "LISTEN_FDS", "LISTEN_PID"});
  for (int attempt = 1;; ++attempt) {
    Made<std::unique_ptr<PollwatchChild>, int> started = PollwatchChild::Start(ours, dropped);
    if (!started) {
      Say(std::string("cannot start pollwatch: ") + std::strerror(started.WhyNot()) +
          (started.WhyNot() == ENOENT ? " (is it on PATH?)" : ""));
      return {ExitStatus::kOsError, 0};
    }
    // The child stays owned by started, so leaving this turn of the loop without Release ends it
    // if it still runs.
    const std::unique_ptr<PollwatchChild>& pollwatch = *started;
    // The grace for a pollwatch that ignores SIGTERM lies inside the bound.
    const Deadline attemptEnd =
        std::min(steady_clock::now() + LaunchBounds::kConfirm, launchEnd - LaunchBounds::kEndGrace);
    // attemptEnd is set once per attempt, so neither a retake nor an idle wake extends it. Begun
    // 12 s into the 15 s launch, an attempt ends at 14 s, not 15.
    for (;;) {
      const Served served = road.serve(attemptEnd, pollwatch->Pid());
      if (served == Served::kTaken) {
        if (!road.retake()) {
          Say("the hand-off was taken from us and could not be taken back; pollwatch was ended");
          pollwatch->End(LaunchBounds::kEndGrace);
          return {ExitStatus::kUnavailable, 0};
        }
        continue;
      }
      // With attemptEnd at 3 s, a failure at 2.5 s is a broken connection, while one at 2.95 s
      // falls within the slack and counts as the deadline.
      if (served == Served::kFailed && steady_clock::now() + LaunchBounds::kClockSlack < attemptEnd) {
        // Before its time: the display's connection broke under us, and no
        // pollwatch can read the hand-off from it now.
        const bool ended = pollwatch->End(LaunchBounds::kEndGrace);
        Say(std::string("the connection to the display broke while pollwatch started; ") +
            (ended ? "it was ended, and terminated nothing"
                   : "it could not be ended: PID " + std::to_string(pollwatch->Pid())));
        return {ExitStatus::kUnavailable, 0};
      }
      if (served == Served::kFailed) {
        const bool ended = pollwatch->End(LaunchBounds::kEndGrace);
        Say(ended ? "pollwatch did not say within " + std::to_string(LaunchBounds::kConfirm.count()) +
                        " s that it watches; it was ended, and terminated nothing"
                  : "pollwatch did not say that it watches, and could not be ended: PID " +
                        std::to_string(pollwatch->Pid()));
        return {ExitStatus::kTempFail, 0};
      }
      // Taken before the readiness check but acted on after it: where the right word and a stop
      // arrive together, the launch ends as a success and pollwatch stays.
      const int stop = signals.Take(kStopSignals);
      if (readiness.ReadyFrom(pollwatch->Pid())) {
        if (const std::string read = readiness.Field(HandOff::kPairField); read != road.arguments.Pair()) {
          // Somebody else's hand-off: it would guard the wrong process.
          pollwatch->End(LaunchBounds::kEndGrace);
          Say("pollwatch read " + read + ", not " + road.arguments.Pair() +
              "; it was ended, and terminated nothing");
          return {ExitStatus::kTempFail, 0};
        }
        pollwatch->Release();
        if (readiness.Field(HandOff::kGuardField) == "0") {
          // The pair is held, so the launch is done; but a careful caller
          // would want to know that a crash or the display's end would
          // now leave the target running.
          Say("pollwatch watches, but its guard could not be started: should pollwatch end unasked (a crash, "
              "the display's end), " +
              road.arguments.target + " is not terminated");
        }
        return {0, 0};
      }
      if (stop != 0) {
        pollwatch->End(LaunchBounds::kEndGrace);
        return {0, stop};
      }
      // If it still runs, the wake settled nothing, and serving goes on towards the same deadline.
      if (pollwatch->Ended()) {
        break;
      }
    }
    const std::string status = std::to_string(pollwatch->Status());
    // The status is that of the latest child only; earlier ones are not reported.
    if (attempt == LaunchBounds::kAttempts || steady_clock::now() >= launchEnd) {
      Say("pollwatch ended (status " + status + ") without taking the hand-off, " + std::to_string(attempt) +
          (attempt == 1 ? " time" : " times") + "; nothing was terminated");
      return {ExitStatus::kTempFail, 0};
    }
  }
}

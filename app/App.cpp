#include "app/App.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/GuardProcess.h"
#include "framework/clipboard/Clipboard.h"
#include "framework/system/ExitBound.h"
#include "framework/system/ExitStatus.h"
#include "framework/system/ReadinessNotice.h"
#include "framework/system/SystemLog.h"
#include "framework/toolkit/NilObjectException.h"
#include "framework/toolkit/Timer.h"
#include "handoff/NthField.h"
#include "supervision/UndoneJob.h"
#include "ui/PollingWindow.h"

namespace {

struct LaunchEnvironment {
  std::optional<std::string> handOffSelection;
  ReadinessNotice notice;
};

LaunchEnvironment& Launched() {
  static LaunchEnvironment launched;
  return launched;
}

// The cycle the timer would run at its next firing, now. A window that is
// gone (the run is ending) has nothing left to supervise: none is built.
void SuperviseNow() {
  if (const auto window = Window::Find<class PollingWindow>()) {
    window->PollingTimer_Action(Require(window->PollingTimer()));
  }
}

}  // namespace

void App::TakeLaunchEnvironment() {
  LaunchEnvironment& launched = Launched();
  if (const char* selection = std::getenv(HandOff::kVariable); selection != nullptr && *selection != '\0') {
    launched.handOffSelection = selection;
  }
  (void)::unsetenv(HandOff::kVariable);
  launched.notice = ReadinessNotice::TakeFromEnvironment();
}

void App::Event_Open() {
  // Start-up is over: from here on every wait has its own bound.
  ExitBound::Disarm();
  const LaunchEnvironment& launched = Launched();
  Clipboard clipboard;
  // From a launcher, the hand-off is there under its type or the read
  // fails: any text found instead would be somebody else's.
  if (launched.handOffSelection) {
    clipboard.RequireTextType(HandOff::kType, *launched.handOffSelection);
  } else {
    clipboard.PreferTextType(HandOff::kType);
  }
  // Read once and without asking first: a clipboard without text reads as
  // the empty text, which gives two empty PID texts. A read that failed is
  // no empty text: acting on it would leave the target unwatched and tell
  // the launcher all went well.
  const std::optional<std::string> handOff = clipboard.Text();
  if (!handOff) {
    Quit(ExitStatus::kNoInput);
    return;
  }
  fMyProcessPID = NthField(*handOff, ",", 1);
  fTargetPID = NthField(*handOff, ",", 2);
  pairRead_ = true;
  // A hand-off that names init as the target is no program's helper: acted
  // on, it would end the whole system, or container, or user session.
  if (fTargetPID == HandOff::kInit) {
    Quit(ExitStatus::kNoInput);
    return;
  }
  // Held now, while the numbers still name what the launcher meant: from
  // here on a number may pass to another process, a held one cannot.
  watched_ = ProcessHandle::Open(fMyProcessPID);
  target_ = ProcessHandle::Open(fTargetPID);
  // Its end runs the cycle at once, from the event loop (at once, too, if
  // it has already ended).
  watchedEnd_.reset();
  if (watched_.Held()) {
    watchedEnd_ = std::make_unique<DescriptorWatch>(watched_.Descriptor(), SuperviseNow);
  }
  // From here on the job is the guard's too, should this process end
  // unasked; started before the launcher hears that it watches.
  const bool guarded = GuardProcess::Start(fMyProcessPID, fTargetPID, watched_, target_);
  Require(PollingWindow()).SetTop(-1000);
  Require(PollingWindow()).SetLeft(-1000);
  Require(Require(PollingWindow()).PollingTimer()).SetMode(Timer::kModeMultiple);
  if (!launched.notice.Wanted()) {
    GuardProcess::Arm();
    return;
  }
  const ReadinessNotice::Delivery delivery = launched.notice.Send(
      "READY=1\nSTATUS=watching " + fMyProcessPID + ", then ending " + fTargetPID +
      "\nMAINPID=" + std::to_string(::getpid()) + "\n" + HandOff::kPairField + "=" + fMyProcessPID + "," +
      fTargetPID + "\n" + HandOff::kGuardField + "=" + (guarded ? "1" : "0") + "\n");
  if (delivery == ReadinessNotice::Delivery::kTaken) {
    // Said: the job is ours now, and the guard's should we end unasked.
    GuardProcess::Arm();
  } else if (delivery == ReadinessNotice::Delivery::kNobody) {
    // Nobody is left to hear it: the launch that started us is over (its
    // launcher killed), and what we read may be a later launch's pair,
    // which that launch's own pollwatch watches.
    Quit(ExitStatus::kTempFail);
  }
}

void App::LogUndoneJob(int status) {
  const auto app = std::dynamic_pointer_cast<class App>(Application::Instance());
  if (app == nullptr || !app->pairRead_) {
    return;
  }
  std::optional<std::string> cause = SupervisionEndCause(status);
  if (!cause && status == ExitStatus::kSoftware) {
    cause = "an internal error ended pollwatch; nothing more was done, and the target may run on";
  }
  if (cause) {
    (void)SystemLog::Write(SystemLog::Level::kError, "pollwatch",
                           UndoneJobLine(app->fMyProcessPID, app->fTargetPID, status, *cause));
  }
}

class App& App() {
  return Require(std::dynamic_pointer_cast<class App>(Application::Instance()));
}

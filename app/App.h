#pragma once

#include <string>

#include "Application.h"

// The application object. It holds the two PID texts handed over on the
// clipboard, which stay as Event_Open set them for the rest of the run.
class App : public Application {
 public:
  // NOLINTBEGIN(misc-non-private-member-variables-in-classes): read by the
  // supervision cycle, written once by Event_Open
  std::string fMyProcessPID;  // the watched process
  std::string fTargetPID;     // terminated once the watched one is gone
  // NOLINTEND(misc-non-private-member-variables-in-classes)

  // Takes the hand-off text "WATCHED,TARGET" from the clipboard, moves the
  // window out of sight and starts the supervision timer.
  void Event_Open() override;
  void Constructor() {}
};

// The application object as an App; NilObjectException when there is none.
class App& App();

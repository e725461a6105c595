#pragma once

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

// A real window manager on the current DISPLAY, ready once it has claimed
// the screen (_NET_SUPPORTING_WM_CHECK), ended with all its helpers.
class WindowManager {
 public:
  explicit WindowManager(const std::vector<std::string>& argv);

  // Its output, for a test that failed.
  [[nodiscard]] std::string Log() const;

 private:
  TempDir dir_;
  ChildProcess process_;
};

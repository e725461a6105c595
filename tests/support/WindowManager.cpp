/*
 * Starts a window manager, its output captured in files, and blocks until the root window names
 * its check window, or throws after 30 seconds.
 */
#include "tests/support/WindowManager.h"

#include <chrono>
#include <stdexcept>

WindowManager::WindowManager(const std::vector<std::string>& argv)
    : process_(argv, dir_.Path() / "out", dir_.Path() / "err", -1, /*ownGroup=*/true) {
  const bool ready = WaitUntil(
      [&] {
        // xprop prints these words only for a property that is set.
        return RunCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") !=
               std::string::npos;
      },
      std::chrono::seconds(30));
  if (!ready) {
    throw std::runtime_error(argv.front() + " did not take the screen: " + Log());
  }
}

std::string WindowManager::Log() const {
  return ReadFile(dir_.Path() / "out") + ReadFile(dir_.Path() / "err");
}

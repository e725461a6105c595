#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/toolkit/MenuItem.h"
#include "framework/toolkit/QuitMenuItem.h"
#include "framework/toolkit/Timer.h"
#include "framework/toolkit/Window.h"
#include "process/Presence.h"
#include "process/TerminationOutcome.h"

// The program's one window. It shows nothing: it exists to carry the timer
// that drives the supervision cycle, and the watchdog's process methods.
class PollingWindow : public Window {
 public:
  void Layout() override;
  void CreateControls() override;
  void CreateControls0();

  // The window's timer, or null when it has none.
  std::shared_ptr<Timer> PollingTimer();
  void PollingTimer_Action(Timer& timer);

  // The menu items, found by name at any depth of the window's menu bar:
  // null for a name that is not there, NilObjectException without a bar.
  std::shared_ptr<MenuItem> EditMenu();
  std::shared_ptr<MenuItem> EditSelectAll();
  std::shared_ptr<MenuItem> UntitledMenu0();
  std::shared_ptr<MenuItem> EditClear();
  std::shared_ptr<MenuItem> EditPaste();
  std::shared_ptr<MenuItem> EditCopy();
  std::shared_ptr<MenuItem> EditCut();
  std::shared_ptr<MenuItem> UntitledMenu1();
  std::shared_ptr<MenuItem> EditUndo();
  std::shared_ptr<MenuItem> FileMenu();
  std::shared_ptr<QuitMenuItem> FileQuit();

  // Whether a fresh process listing shows this PID text as a process ID,
  // corrected by the process the text named at Open where that is held: an
  // ended one is gone whatever a listing would show (so none is run), a
  // running one is there when the listing failed.
  Presence FindPID(const std::string& pid);
  // Asks the process with this PID text to terminate, unless it is held and
  // has ended, and says what became of the request.
  TerminationOutcome KillPID(const std::string& pid);
  std::string StripLeadingSpaces(const std::string& text);
  std::int32_t Pos(const std::string& find, const std::string& text);

 private:
  class PollingTimer;
  std::shared_ptr<MenuItem> MenuItemNamed(const char* name);
};

// The open PollingWindow, built on first use.
std::shared_ptr<class PollingWindow> PollingWindow();

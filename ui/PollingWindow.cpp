#include "ui/PollingWindow.h"

#include "app/App.h"
#include "app/SupervisionCycle.h"
#include "framework/toolkit/MenuBar.h"
#include "framework/toolkit/NilObjectException.h"
#include "process/HeldLookup.h"
#include "process/TextRoutines.h"
#include "ui/MenuBar1.h"

// Adds nothing to Timer. The header only declares it, so callers get the timer as a Timer pointer.
// A member function shares its name, hence the class keyword where the type is meant.
class PollingWindow::PollingTimer final : public Timer {};

void PollingWindow::Layout() {
  SetMenuBar(MenuBar1());
  // C++ requires these initializers to follow the order in which WindowSettings declares its
  // members.
  ApplySettings({
      .Placement = 0,
      .Width = 482,
      .Height = 225,
      .MinWidth = 64,
      .MinHeight = 64,
      .MaxWidth = 32000,
      .MaxHeight = 32000,
      .Frame = 0,
      .Composite = false,
      .HasBackColor = false,
      .BackColor = {.Red = 255, .Green = 255, .Blue = 255},
      .Title = "Polling",
      .Visible = true,
      .FullScreen = false,
      .MenuBarVisible = true,
      .CloseButton = true,
      .Resizeable = true,
      .LiveResize = true,
      .MaximizeButton = false,
      .MinimizeButton = true,
      .MacProcID = 0,
  });
  // Open moves it off-screen before its first showing: there it must stay,
  // unmanaged and unfocused, or not shown at all.
  SetOutOfSightWhenOffScreen(true);
}

void PollingWindow::CreateControls() { CreateControls0(); }

void PollingWindow::CreateControls0() {
  auto timer = NewControl<class PollingTimer>();
  timer->Constructor();
  AddControl("PollingTimer", timer);
  // This lookup depends on the AddControl call above, which registers the name.
  Timer& found = Require(std::dynamic_pointer_cast<Timer>(FindControl("PollingTimer")));
  found.SetMode(Timer::kModeOff);
  found.SetPeriod(1000);
  // shared_from_this needs a shared_ptr that already owns the window, so this cannot run from a
  // constructor. It yields a base pointer, which the cast turns back into the type that has the
  // action method.
  Require(std::dynamic_pointer_cast<Timer>(FindControl("PollingTimer")))
      .BindAction(std::static_pointer_cast<class PollingWindow>(shared_from_this()),
                  &PollingWindow::PollingTimer_Action);
}

std::shared_ptr<Timer> PollingWindow::PollingTimer() {
  // Null also when the control of that name is not a Timer.
  return std::dynamic_pointer_cast<Timer>(FindControl("PollingTimer"));
}

void PollingWindow::PollingTimer_Action(Timer& /*timer*/) { RunSupervisionCycle(); }

std::shared_ptr<MenuItem> PollingWindow::MenuItemNamed(const char* name) {
  // Searches the bar on each call, so the result follows later changes to the menu.
  return Require(MenuBar()).FindItem(name);
}

std::shared_ptr<MenuItem> PollingWindow::EditMenu() { return MenuItemNamed("EditMenu"); }
std::shared_ptr<MenuItem> PollingWindow::EditSelectAll() { return MenuItemNamed("EditSelectAll"); }
std::shared_ptr<MenuItem> PollingWindow::UntitledMenu0() { return MenuItemNamed("UntitledMenu0"); }
std::shared_ptr<MenuItem> PollingWindow::EditClear() { return MenuItemNamed("EditClear"); }
std::shared_ptr<MenuItem> PollingWindow::EditPaste() { return MenuItemNamed("EditPaste"); }
std::shared_ptr<MenuItem> PollingWindow::EditCopy() { return MenuItemNamed("EditCopy"); }
std::shared_ptr<MenuItem> PollingWindow::EditCut() { return MenuItemNamed("EditCut"); }
std::shared_ptr<MenuItem> PollingWindow::UntitledMenu1() { return MenuItemNamed("UntitledMenu1"); }
std::shared_ptr<MenuItem> PollingWindow::EditUndo() { return MenuItemNamed("EditUndo"); }
std::shared_ptr<MenuItem> PollingWindow::FileMenu() { return MenuItemNamed("FileMenu"); }
std::shared_ptr<QuitMenuItem> PollingWindow::FileQuit() {
  // The cast succeeds because the menu bar creates FileQuit as a QuitMenuItem; an item of another
  // type would give null.
  return std::dynamic_pointer_cast<QuitMenuItem>(MenuItemNamed("FileQuit"));
}

namespace {

// The application that read the pair, where there is one.
std::shared_ptr<class App> PairReader() {
  return std::dynamic_pointer_cast<class App>(Application::Instance());
}

}  // namespace

Presence PollingWindow::FindPID(const std::string& pid) {
  const auto app = PairReader();
  return app ? app->Pair().FindPID(pid) : LookUpHeldPID(pid, nullptr);
}

TerminationOutcome PollingWindow::KillPID(const std::string& pid) {
  const auto app = PairReader();
  return app ? app->Pair().KillPID(pid) : RequestTerminationUnlessEnded(pid, nullptr);
}

std::string PollingWindow::StripLeadingSpaces(const std::string& text) {
  // Without the leading colons the name would find this member again and recurse without end; the
  // same goes for Pos below.
  return std::string(::StripLeadingSpaces(text));
}

std::int32_t PollingWindow::Pos(const std::string& find, const std::string& text) {
  return ::Pos(find, text);
}

std::shared_ptr<class PollingWindow> PollingWindow() {
  // Looking for an open window first is what keeps repeated calls from creating a second one.
  if (auto open = Window::Find<class PollingWindow>()) {
    return open;
  }
  return Window::Create<class PollingWindow>();
}

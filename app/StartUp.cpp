#include "app/StartUp.h"

#include <memory>

#include "app/App.h"
#include "ui/MenuBar1.h"
#include "ui/PollingWindow.h"

void StartUp() {
  // No document types to register.

  auto application = std::make_shared<class App>();
  application->Constructor();
  application->SetMenuBar(MenuBar1());
  Application::Register(application);

  // No application-level menu handlers.

  // The framework keeps the window; so does nothing here.
  PollingWindow();
}

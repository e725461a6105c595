#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>

#include "app/App.h"
#include "framework/toolkit/Application.h"
#include "framework/toolkit/Window.h"
#include "supervision/ListingOutage.h"
#include "ui/MenuBar1.h"

// Leaves no application object, window or menu bar behind for the next
// test, as the end of a real run would.
class ProgramFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    Window::CloseAll();
    Application::Register(nullptr);
    ReleaseMenuBar1();
  }

  // The application object for the pair "100,200", registered, its firings
  // timed by a clock the test moves.
  static std::shared_ptr<class App> RegisterAppOnClock(const ListingOutage::Clock::time_point& now) {
    auto app = std::make_shared<class App>();
    app->fMyProcessPID = "100";
    app->fTargetPID = "200";
    app->Outage() = ListingOutage([&now] { return now; });
    Application::Register(app);
    return app;
  }

  // The toolkit window behind the program's window.
  static QMainWindow* PollingWidget() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* main = qobject_cast<QMainWindow*>(widget);
          main != nullptr && main->windowTitle() == "Polling") {
        return main;
      }
    }
    return nullptr;
  }
};

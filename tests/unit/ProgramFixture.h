#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include "Application.h"
#include "MenuBar1.h"
#include "Window.h"

// Leaves no application object, window or menu bar behind for the next
// test, as the end of a real run would.
class ProgramFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    Window::CloseAll();
    Application::Register(nullptr);
    ReleaseMenuBar1();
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

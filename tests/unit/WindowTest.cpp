#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPalette>
#include <QPoint>
#include <QSize>
#include <memory>

#include "framework/toolkit/Timer.h"
#include "tests/unit/ProgramFixture.h"
#include "ui/PollingWindow.h"

namespace {

class WindowTest : public ProgramFixture {};

TEST_F(WindowTest, TheAccessorBuildsOneWindowAndKeepsReturningIt) {
  const auto first = PollingWindow();
  EXPECT_EQ(PollingWindow(), first);
  EXPECT_EQ(PollingWindow(), first);
  // The class keyword is needed here: the accessor function has the same name and hides the type.
  EXPECT_EQ(Window::Find<class PollingWindow>(), first);
  int pollingWindows = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Counting by title covers a duplicate that the pointer comparisons would miss, as a second
    // widget would make this 2.
    pollingWindows += widget->windowTitle() == "Polling" ? 1 : 0;
  }
  EXPECT_EQ(pollingWindows, 1);
}

TEST_F(WindowTest, SettingsReachTheToolkitWindow) {
  const auto window = PollingWindow();
  QMainWindow* widget = PollingWidget();
  // A fatal check, because the lines below dereference the pointer.
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->isVisible());
  EXPECT_EQ(widget->size(), QSize(482, 225));
  EXPECT_EQ(widget->minimumSize(), QSize(64, 64));
  EXPECT_EQ(widget->maximumSize(), QSize(32000, 32000));
  EXPECT_EQ(widget->windowTitle(), "Polling");
  EXPECT_FALSE(widget->isFullScreen());
  const Qt::WindowFlags flags = widget->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  // Shown on screen, so a window manager may have it like any other.
  EXPECT_FALSE(flags.testFlag(Qt::X11BypassWindowManagerHint));
  // White is set but not used: the standard background shows.
  EXPECT_FALSE(widget->autoFillBackground());
  EXPECT_EQ(widget->palette().color(QPalette::Window), QPalette().color(QPalette::Window));
  // These values are read from the window because the widget checks above do not show them, such
  // as the white that is stored while HasBackColor is false.
  const WindowSettings& settings = window->Settings();
  EXPECT_FALSE(settings.HasBackColor);
  EXPECT_EQ(settings.BackColor.Red, 255);
  EXPECT_EQ(settings.Placement, 0);
  EXPECT_EQ(settings.Frame, 0);
  EXPECT_FALSE(settings.Composite);
  EXPECT_TRUE(settings.LiveResize);
  EXPECT_EQ(settings.MacProcID, 0);
}

TEST_F(WindowTest, HasExactlyOneTimerSetUpOff) {
  const auto window = PollingWindow();
  const auto timer = window->PollingTimer();
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(window->FindControl("PollingTimer"), timer);
  EXPECT_EQ(timer->Name(), "PollingTimer");
  EXPECT_EQ(timer->Owner(), window);
  EXPECT_EQ(timer->Index(), 0);
  EXPECT_EQ(timer->Mode(), Timer::kModeOff);
  EXPECT_EQ(timer->Period(), 1000);
  // An unknown name gives null, not an exception.
  EXPECT_EQ(window->FindControl("Other"), nullptr);
}

// A window that lies off every screen at its first showing stays out of
// sight only where it asks for that: a framework window goes where the
// window manager puts it otherwise.
class OffScreenWindow : public Window {
 public:
  // Static because Create takes no arguments: the test must choose the value before Layout reads
  // it, when it has no object yet.
  static bool outOfSight;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

 protected:
  void Layout() override {
    WindowSettings settings;
    settings.Width = 100;
    settings.Height = 80;
    settings.Title = "OffScreen";
    ApplySettings(settings);
    // At 100 by 80 the window spans -1000 to -900 across and -1000 to -920 down, so it lies wholly
    // left of and above a screen that starts at 0, 0.
    SetTop(-1000);
    SetLeft(-1000);
    SetOutOfSightWhenOffScreen(outOfSight);
  }
};
bool OffScreenWindow::outOfSight = false;

TEST_F(WindowTest, OnlyAWindowThatAsksStaysOutOfSightWhenOffScreen) {
  for (const bool outOfSight : {false, true}) {
    SCOPED_TRACE(outOfSight ? "asked" : "not asked");
    OffScreenWindow::outOfSight = outOfSight;
    const auto window = Window::Create<OffScreenWindow>();
    QWidget* widget = nullptr;
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
      // The last match wins, so at most one window with this title may exist during the scan.
      widget = candidate->windowTitle() == "OffScreen" ? candidate : widget;
    }
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    // The position is the same in both passes; what differs is the two flags checked next.
    EXPECT_EQ(widget->pos(), QPoint(-1000, -1000));
    EXPECT_EQ(widget->windowFlags().testFlag(Qt::X11BypassWindowManagerHint), outOfSight);
    EXPECT_EQ(widget->testAttribute(Qt::WA_ShowWithoutActivating), outOfSight);
    // Closes this pass's window before the next pass creates another with the same title.
    Window::CloseAll();
  }
}

}  // namespace

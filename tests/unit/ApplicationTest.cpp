/*
 * Pins down how an application run starts and ends, and how a Timer behaves beside it. The loop
 * tests register an application and call RunEventLoop, which raises Event_Open from inside the
 * loop and returns the status of the run: the code given to Quit, or kSoftware once an exception
 * has escaped a handler. Small subclasses of Application and Window record what reached them, or
 * throw. The last two tests do without that loop: one lets QTest turn the events, the other only
 * calls a Timer's setters.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>
#include <stdexcept>

#include "framework/system/ExitStatus.h"
#include "framework/toolkit/Application.h"
#include "framework/toolkit/Timer.h"
#include "framework/toolkit/Window.h"
#include "tests/unit/ProgramFixture.h"

namespace {

class ApplicationTest : public ProgramFixture {};

class CountingApplication : public Application {
 public:
  void Event_Open() override {
    ++opened;
    // loopLevel() is 0 until the thread runs an event loop, so a direct call ahead of the loop
    // would leave this false.
    openedInsideLoop = QThread::currentThread()->loopLevel() > 0;
    Quit(3);
  }
  int opened = 0;                 // NOLINT(misc-non-private-member-variables-in-classes)
  bool openedInsideLoop = false;  // NOLINT(misc-non-private-member-variables-in-classes)
};

TEST_F(ApplicationTest, OpenIsRaisedOnceFromInsideTheLoopAndQuitSetsTheStatus) {
  auto application = std::make_shared<CountingApplication>();
  Application::Register(application);
  EXPECT_EQ(application->opened, 0);
  EXPECT_EQ(Application::RunEventLoop(), 3);
  EXPECT_EQ(application->opened, 1);
  EXPECT_TRUE(application->openedInsideLoop);
  // The first quit is the one that counts.
  application->Quit(5);
  EXPECT_EQ(application->QuitCode(), 3);
}

// What waits for Open runs once Open has been handled, and not at all when
// Open asked to quit.
class OpeningApplication : public Application {
 public:
  explicit OpeningApplication(bool quits) : quits_(quits) {}
  void Event_Open() override {
    opened = true;
    if (quits_) {
      Quit(4);
    }
  }
  bool opened = false;  // NOLINT(misc-non-private-member-variables-in-classes)

 private:
  bool quits_;
};

TEST_F(ApplicationTest, WhatWaitsForOpenRunsAfterItUnlessOpenQuits) {
  for (const bool quits : {false, true}) {
    SCOPED_TRACE(quits ? "Open quits" : "Open does not quit");
    auto application = std::make_shared<OpeningApplication>(quits);
    Application::Register(application);
    bool ran = false;
    bool afterOpen = false;
    Application::WhenOpened([&] {
      ran = true;
      afterOpen = application->opened;
      application->Quit(5);
    });
    EXPECT_FALSE(ran);
    // When Open quits, its 4 is the status and the callback is dropped. Otherwise the callback
    // runs in the loop and its own Quit(5) ends the run.
    EXPECT_EQ(Application::RunEventLoop(), quits ? 4 : 5);
    EXPECT_EQ(ran, !quits);
    EXPECT_EQ(afterOpen, !quits);
    // Leaves no application registered, which the check after the last pass relies on.
    Application::Register(nullptr);
  }
  // With no Open to come, it runs at once.
  bool ran = false;
  Application::WhenOpened([&] { ran = true; });
  EXPECT_TRUE(ran);
}

class ThrowingApplication : public Application {
 public:
  void Event_Open() override { throw std::runtime_error("escapes"); }
};

TEST_F(ApplicationTest, AnExceptionThatEscapesAHandlerEndsTheRunWithAFailureStatus) {
  Application::Register(std::make_shared<ThrowingApplication>());
  EXPECT_EQ(Application::RunEventLoop(), ExitStatus::kSoftware);
}

class TickingWindow : public Window {
 public:
  void Tick(Timer& /*timer*/) { ++*ticks; }  // NOLINT(readability-make-member-function-const)
  void Throw(Timer& /*timer*/) { throw std::logic_error("from a firing"); }
  // Points at a counter in the test, which can still be read once the window is gone. It must be
  // set before Tick runs.
  int* ticks = nullptr;  // NOLINT(misc-non-private-member-variables-in-classes)
};

TEST_F(ApplicationTest, AnExceptionFromATimerFiringEndsTheRunToo) {
  Application::Register(std::make_shared<Application>());
  auto window = Window::Create<TickingWindow>();
  auto timer = window->NewControl<Timer>();
  timer->BindAction(window, &TickingWindow::Throw);
  timer->SetPeriod(10);
  timer->SetMode(Timer::kModeMultiple);
  // Nothing here calls Quit, so the exception is what has to end the loop.
  EXPECT_EQ(Application::RunEventLoop(), ExitStatus::kSoftware);
}

TEST_F(ApplicationTest, ATimerBindingNeitherKeepsItsWindowAliveNorReachesAGoneOne) {
  int ticks = 0;
  // The test's pointer is meant to be the sole owner: if the timer's binding held another, watch
  // would not expire after the reset.
  auto window = std::make_shared<TickingWindow>();
  window->ticks = &ticks;
  const std::weak_ptr<TickingWindow> watch = window;
  auto timer = std::make_shared<Timer>();
  timer->BindAction(window, &TickingWindow::Tick);
  timer->SetPeriod(5);
  timer->SetMode(Timer::kModeMultiple);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, 2000));

  window.reset();
  EXPECT_TRUE(watch.expired());
  const int before = ticks;
  // Ten periods of 5 ms, time enough for a firing that still reached the window to show in the
  // count.
  QTest::qWait(50);
  EXPECT_EQ(ticks, before);
}

TEST_F(ApplicationTest, TimerModesOtherThanOffAndMultipleAreRefused) {
  Timer timer;
  EXPECT_THROW(timer.SetMode(1), std::invalid_argument);
  EXPECT_THROW(timer.SetMode(3), std::invalid_argument);
  EXPECT_THROW(timer.SetPeriod(-1), std::invalid_argument);
  // A refused mode must not be stored either, so the timer is still off.
  EXPECT_EQ(timer.Mode(), Timer::kModeOff);
}

}  // namespace

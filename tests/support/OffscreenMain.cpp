// The unit tests run against the real toolkit on its offscreen platform. It
// must be chosen before the application object exists: test discovery runs
// this binary at build time, where no display may be at hand. No test may
// reach the desktop it is run from, its clipboard above all: the displays
// it would find go first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");
  ::testing::InitGoogleTest(&argc, argv);
  const QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

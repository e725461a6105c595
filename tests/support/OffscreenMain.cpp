// The unit tests run against the real toolkit on its offscreen platform. It
// must be chosen before the application object exists: test discovery runs
// this binary at build time, where no display may be at hand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  const QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

// The baseline for pollwatch's memory: the smallest Qt Widgets program with
// a window like pollwatch's, on the same platform, doing nothing.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv) {
  const QApplication application(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Bare");
  window.menuBar()->addMenu("&File")->addAction("&Quit");
  window.resize(482, 225);
  window.show();
  window.move(-1000, -1000);
  return QApplication::exec();
}

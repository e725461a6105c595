// The floor pollwatch is measured against: the least Qt Widgets program
// with pollwatch's window (482x225, unmanaged, at -1000,-1000), its two
// menus and one clipboard read. Given "tick", it also runs the listing
// pollwatch runs, once a second, the cheapest way: posix_spawnp, stdout
// read to EOF, reaped; nothing parsed, nothing else. It holds its parent by
// a pidfd under a descriptor watch, as pollwatch holds the watched process.
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "bench/MinimalListing.h"

int main(int argc, char** argv) {
  const bool tick = argc > 1 && std::strcmp(argv[1], "tick") == 0;
  ::setenv("PS_FORMAT", "pid,ppid", 1);  // what pollwatch pins
  int toolkitArgc = 1;
  const QApplication application(toolkitArgc, argv);
  QMainWindow window;
  window.setWindowTitle("Bare");
  window.menuBar()->addMenu("&File")->addAction("&Quit");
  QMenu* edit = window.menuBar()->addMenu("&Edit");
  edit->addAction("&Undo");
  edit->addSeparator();
  for (const char* item : {"Cu&t", "&Copy", "&Paste", "&Delete"}) {
    edit->addAction(item);
  }
  edit->addSeparator();
  edit->addAction("Select &All");
  window.resize(482, 225);
  window.move(-1000, -1000);
  window.setWindowFlag(Qt::X11BypassWindowManagerHint, true);
  window.setAttribute(Qt::WA_ShowWithoutActivating, true);
  QTimer::singleShot(0, [] { (void)QGuiApplication::clipboard()->text(); });
  window.show();
  QSocketNotifier parent(static_cast<int>(::syscall(SYS_pidfd_open, ::getppid(), 0)), QSocketNotifier::Read);
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [] { (void)RunMinimalListing(); });
  if (tick) {
    timer.start(1000);
  }
  return QApplication::exec();
}

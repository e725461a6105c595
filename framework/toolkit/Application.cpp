#include "framework/toolkit/Application.h"

#include <QApplication>
#include <QMetaObject>
#include <QtGlobal>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "framework/system/DisplaySystems.h"
#include "framework/system/ExitStatus.h"
#include "framework/toolkit/MenuBar.h"

namespace {

std::shared_ptr<Application>& Registered() {
  static std::shared_ptr<Application> application;
  return application;
}

bool& OpenIsPending() {
  static bool pending = false;
  return pending;
}

// What waits for the Open event to have been handled.
std::vector<std::function<void()>>& AfterOpen() {
  static std::vector<std::function<void()>> waiting;
  return waiting;
}

std::function<void(int)>& StatusKnown() {
  static std::function<void(int)> known;
  return known;
}

std::vector<std::function<void()>>& AtEnd() {
  static std::vector<std::function<void()>> ending;
  return ending;
}

// The program prints nothing, and that includes the toolkit's own warnings.
// A fatal one would abort() with a core dump; a missing display is the usual
// cause, and that deserves a plain failure status instead.
void QuietMessageHandler(QtMsgType type, const QMessageLogContext& /*context*/, const QString& /*message*/) {
  if (type == QtFatalMsg) {
    std::_Exit(Application::kNoDisplayStatus);
  }
}

void EndQuietly() { std::_Exit(ExitStatus::kSoftware); }

void OnUnhandledException() {
  if (auto application = Registered()) {
    application->Quit(ExitStatus::kSoftware);
  } else {
    QCoreApplication::exit(ExitStatus::kSoftware);
  }
}

bool WantsPlatformChoice() {
  // Whoever sets QT_QPA_PLATFORM has chosen already.
  return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// The toolkit's name for the system the window goes to; null where the
// session names none.
const char* Platform() {
  const std::vector<DisplaySystem> systems = DisplaysFor(DisplayUse::kWindow);
  if (systems.empty()) {
    return nullptr;
  }
  return systems.front() == DisplaySystem::kX11 ? "xcb" : "wayland";
}

}  // namespace

Application::Application() = default;
Application::~Application() = default;

// NOLINTNEXTLINE(readability-non-const-parameter): the toolkit takes a mutable argv
int Application::Run(char* argv0, const std::function<void()>& startUp) {
  // A peer that goes away while we write to it (an X server, a compositor)
  // is an error to handle where it happens, not the end of the process.
  (void)std::signal(SIGPIPE, SIG_IGN);
  std::set_terminate(EndQuietly);
  qInstallMessageHandler(QuietMessageHandler);

  // The program takes no arguments, so the toolkit is given none of the
  // user's either; the platform goes in as an argument rather than through
  // the environment, where every command we run would inherit it.
  static char platformOption[] = "-platform";
  static std::string platform;
  std::vector<char*> toolkitArgs{argv0};
  if (const char* chosen = Platform(); chosen != nullptr && WantsPlatformChoice()) {
    platform = chosen;
    toolkitArgs.push_back(platformOption);
    toolkitArgs.push_back(platform.data());
  }
  int toolkitArgc = static_cast<int>(toolkitArgs.size());
  toolkitArgs.push_back(nullptr);
  const QApplication toolkit(toolkitArgc, toolkitArgs.data());

  int status = ExitStatus::kSoftware;
  try {
    startUp();
    status = RunEventLoop();
  } catch (...) {
    status = ExitStatus::kSoftware;
  }
  if (const std::function<void(int)> known = std::exchange(StatusKnown(), nullptr)) {
    known(status);
  }

  // What holds toolkit objects goes before the toolkit does.
  std::vector<std::function<void()>> ending;
  ending.swap(AtEnd());
  for (const auto& end : ending) {
    end();
  }
  Register(nullptr);
  return status;
}

int Application::RunEventLoop() {
  const std::shared_ptr<Application> application = Registered();
  if (application && application->quitCode_) {
    return *application->quitCode_;
  }
  if (application) {
    const std::weak_ptr<Application> weak = application;
    QMetaObject::invokeMethod(
        qApp,
        [weak] {
          Dispatch([&weak] {
            if (auto opened = weak.lock()) {
              opened->Event_Open();
            }
          });
          OpenIsPending() = false;
          std::vector<std::function<void()>> waiting;
          waiting.swap(AfterOpen());
          if (const auto& application = Registered(); !application || !application->quitCode_) {
            for (const auto& next : waiting) {
              next();
            }
          }
        },
        Qt::QueuedConnection);
  }
  return QApplication::exec();
}

void Application::Register(std::shared_ptr<Application> application) {
  OpenIsPending() = application != nullptr;
  AfterOpen().clear();
  Registered() = std::move(application);
}

void Application::WhenOpened(std::function<void()> next) {
  if (OpenIsPending()) {
    AfterOpen().push_back(std::move(next));
  } else {
    next();
  }
}

void Application::AtTheEnd(std::function<void()> end) { AtEnd().push_back(std::move(end)); }

void Application::WhenStatusKnown(std::function<void(int status)> known) { StatusKnown() = std::move(known); }

std::shared_ptr<Application> Application::Instance() { return Registered(); }

void Application::Dispatch(const std::function<void()>& handler) noexcept {
  if (const auto& application = Registered(); application && application->quitCode_) {
    return;
  }
  try {
    handler();
  } catch (...) {
    OnUnhandledException();
  }
}

void Application::SetMenuBar(std::shared_ptr<class MenuBar> menuBar) { menuBar_ = std::move(menuBar); }

std::shared_ptr<MenuBar> Application::MenuBar() const { return menuBar_; }

void Application::Quit(int code) {
  if (quitCode_) {
    return;
  }
  quitCode_ = code;
  QCoreApplication::exit(code);
}

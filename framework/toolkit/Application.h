#pragma once

#include <functional>
#include <memory>
#include <optional>

class MenuBar;

// The program's application object and the event loop that drives it.
//
// Everything the program does happens inside a handler that the loop
// dispatches: the Open event, a timer firing, a menu choice. They run one at
// a time, each to completion, on the one thread.
class Application {
 public:
  // Exit status when the windowing system cannot be reached at all.
  static constexpr int kNoDisplayStatus = 1;

  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  Application(Application&&) = delete;
  Application& operator=(Application&&) = delete;
  virtual ~Application();

  // The whole life of the process: quiets the toolkit, connects to the
  // display, runs startUp once, then the event loop, then what AtTheEnd
  // was given. Returns the exit status.
  static int Run(char* argv0, const std::function<void()>& startUp);

  // Raises Open on the registered application once the loop is running,
  // then runs the loop until a quit. For a process whose toolkit is already
  // up (Run uses it, and so do the tests).
  static int RunEventLoop();

  // The framework keeps the application object from here on.
  static void Register(std::shared_ptr<Application> application);
  static std::shared_ptr<Application> Instance();

  // Runs next once the registered application's Open event has been
  // handled (at once when none is still to come), and not at all if Open
  // asked to quit. What Open sets, a window's position above all, is in
  // place before whatever next shows.
  static void WhenOpened(std::function<void()> next);

  // Runs end at the end of Run, before the toolkit goes.
  static void AtTheEnd(std::function<void()> end);
  // Runs known with the exit status as soon as Run has it, before
  // anything of the end (AtTheEnd, the toolkit's teardown) runs: what must
  // happen whatever that teardown does goes here. One at a time.
  static void WhenStatusKnown(std::function<void(int status)> known);

  // Runs one of the program's handlers. Once a quit has been asked for,
  // nothing more of the program runs. An exception that escapes the handler
  // ends the program with ExitStatus::kSoftware, quietly.
  static void Dispatch(const std::function<void()>& handler) noexcept;

  // Held only: Linux and Windows have no application-wide menu bar; each
  // window shows its own.
  void SetMenuBar(std::shared_ptr<class MenuBar> menuBar);
  [[nodiscard]] std::shared_ptr<class MenuBar> MenuBar() const;

  // Ends the event loop; the process exits with this code. The first quit
  // asked for is the one that counts.
  void Quit(int code);
  [[nodiscard]] std::optional<int> QuitCode() const { return quitCode_; }

  // Raised once, from inside the running loop, after start-up.
  virtual void Event_Open() {}

 private:
  std::shared_ptr<class MenuBar> menuBar_;
  std::optional<int> quitCode_;
};

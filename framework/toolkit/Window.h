#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/toolkit/Control.h"
#include "framework/toolkit/WindowSettings.h"

class MenuBar;

// A top-level window. Built in two phases, so that the hooks Layout and
// CreateControls run as the derived class's own methods: a base constructor
// could only ever reach the base's versions.
class Window : public std::enable_shared_from_this<Window> {
 public:
  Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  Window(Window&&) = delete;
  Window& operator=(Window&&) = delete;
  virtual ~Window();

  // Makes a W, runs its hooks, keeps it among the open windows and shows it
  // if its settings say Visible (once the application has opened, if that
  // is still to come: Application::WhenOpened).
  template <class W>
  static std::shared_ptr<W> Create() {
    auto window = std::make_shared<W>();
    window->Construct();
    return window;
  }

  // The open window of class W, or null.
  template <class W>
  static std::shared_ptr<W> Find() {
    for (const auto& window : OpenWindows()) {
      if (auto found = std::dynamic_pointer_cast<W>(window)) {
        return found;
      }
    }
    return nullptr;
  }

  // Releases every open window: the end of the run.
  static void CloseAll();

  // A new control owned by this window; it still has to be added by name.
  template <class C>
  std::shared_ptr<C> NewControl() {
    auto control = std::make_shared<C>();
    Adopt(*control);
    return control;
  }
  void AddControl(const std::string& name, std::shared_ptr<Control> control);
  // The first control added under that name, or null.
  [[nodiscard]] std::shared_ptr<Control> FindControl(const std::string& name) const;

  void ApplySettings(const WindowSettings& settings);
  [[nodiscard]] const WindowSettings& Settings() const { return settings_; }

  [[nodiscard]] std::shared_ptr<class MenuBar> MenuBar() const { return menuBar_; }
  void SetMenuBar(std::shared_ptr<class MenuBar> menuBar);

  // A window that lies off every screen when it is first shown is meant to
  // stay out of sight: with this on, it is shown without the window
  // manager, which would frame, list and focus it and pull it back on
  // screen (X11: override-redirect, not activated), and on native Wayland,
  // where a client cannot place a window, it is not shown at all. Off by
  // default: elsewhere a window goes where the window manager puts it.
  void SetOutOfSightWhenOffScreen(bool outOfSight) { outOfSightWhenOffScreen_ = outOfSight; }

  // Screen position of the window's top-left corner, in pixels.
  [[nodiscard]] int Top() const;
  void SetTop(int top);
  [[nodiscard]] int Left() const;
  void SetLeft(int left);

 protected:
  virtual void Layout() {}
  virtual void CreateControls() {}

 private:
  static std::vector<std::shared_ptr<Window>>& OpenWindows();
  void Construct();
  void Adopt(Control& control);
  void ApplyVisibility();
  void Show();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  WindowSettings settings_;
  std::shared_ptr<class MenuBar> menuBar_;
  std::vector<std::shared_ptr<Control>> controls_;
  int nextControlIndex_ = 0;
  bool constructed_ = false;
  bool outOfSightWhenOffScreen_ = false;
};

#pragma once

#include <memory>
#include <string>

class Window;

// Something a window holds by name, such as a timer.
class Control {
 public:
  Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  Control(Control&&) = delete;
  Control& operator=(Control&&) = delete;
  virtual ~Control() = default;

  // The second phase of construction, run by whoever creates the control.
  virtual void Constructor() {}

  // The window that created the control. Held weakly: the window owns its
  // controls, and a strong reference back would keep both alive forever.
  [[nodiscard]] std::shared_ptr<Window> Owner() const { return owner_.lock(); }
  [[nodiscard]] int Index() const { return index_; }
  [[nodiscard]] const std::string& Name() const { return name_; }

 private:
  friend class Window;
  std::weak_ptr<Window> owner_;
  int index_ = -1;
  std::string name_;
};

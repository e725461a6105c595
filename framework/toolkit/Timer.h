#pragma once

#include <functional>
#include <memory>

#include "framework/toolkit/Control.h"

// Fires its Action every Period milliseconds while its Mode says so.
class Timer : public Control {
 public:
  static constexpr int kModeOff = 0;
  static constexpr int kModeMultiple = 2;

  Timer();
  ~Timer() override;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  Timer(Timer&&) = delete;
  Timer& operator=(Timer&&) = delete;

  // 0: does not fire. 2: fires every Period, counted from when it is set.
  // Any other mode raises std::invalid_argument.
  [[nodiscard]] int Mode() const;
  void SetMode(int mode);

  // Milliseconds; a running timer restarts with the new period.
  [[nodiscard]] int Period() const;
  void SetPeriod(int milliseconds);

  void SetAction(std::function<void(Timer&)> action);

  // Binds Action to a method of target without keeping target alive: once
  // target is gone, a firing does nothing.
  template <class Target>
  void BindAction(const std::shared_ptr<Target>& target, void (Target::*handler)(Timer&)) {
    SetAction([weak = std::weak_ptr<Target>(target), handler](Timer& timer) {
      if (const std::shared_ptr<Target> alive = weak.lock()) {
        ((*alive).*handler)(timer);
      }
    });
  }

 private:
  void Restart();
  void Fire();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

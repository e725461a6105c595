#include "framework/toolkit/Timer.h"

#include <QTimer>
#include <stdexcept>
#include <utility>

#include "framework/toolkit/Application.h"

struct Timer::Impl {
  QTimer timer;
  int mode = kModeOff;
  int period = 1000;
  std::function<void(Timer&)> action;
};

Timer::Timer() : impl_(std::make_unique<Impl>()) {
  impl_->timer.setSingleShot(false);
  // A period means that period: a coarse timer may drift 5% either way.
  impl_->timer.setTimerType(Qt::PreciseTimer);
  impl_->timer.setInterval(impl_->period);
  // The captured this stays valid: a Timer cannot be moved, and its QTimer is destroyed with it.
  QObject::connect(&impl_->timer, &QTimer::timeout, [this] { Fire(); });
}

Timer::~Timer() = default;

int Timer::Mode() const { return impl_->mode; }

void Timer::SetMode(int mode) {
  // Checked before anything is stored, so a rejected mode leaves the timer as it was.
  if (mode != kModeOff && mode != kModeMultiple) {
    throw std::invalid_argument("Timer mode must be 0 or 2");
  }
  impl_->mode = mode;
  Restart();
}

int Timer::Period() const { return impl_->period; }

void Timer::SetPeriod(int milliseconds) {
  if (milliseconds < 0) {
    throw std::invalid_argument("Timer period must not be negative");
  }
  impl_->period = milliseconds;
  impl_->timer.setInterval(milliseconds);
  Restart();
}

void Timer::SetAction(std::function<void(Timer&)> action) { impl_->action = std::move(action); }

void Timer::Restart() {
  if (impl_->mode == kModeOff) {
    impl_->timer.stop();
  } else {
    // Starting a running QTimer restarts its wait: a period of 500 set 300 ms into a wait fires
    // 500 ms later, not 200.
    impl_->timer.start();
  }
}

void Timer::Fire() {
  Application::Dispatch([this] {
    // A copy, so the handler may rebind or drop the action while it runs.
    const std::function<void(Timer&)> action = impl_->action;
    if (action) {
      action(*this);
    }
  });
}

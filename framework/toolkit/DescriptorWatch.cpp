#include "framework/toolkit/DescriptorWatch.h"

#include <QSocketNotifier>
#include <utility>

#include "framework/toolkit/Application.h"

struct DescriptorWatch::Impl {
  Impl(int fd, std::function<void()> handler)
      : notifier(fd, QSocketNotifier::Read), handler(std::move(handler)) {}
  QSocketNotifier notifier;
  std::function<void()> handler;
};

DescriptorWatch::DescriptorWatch(int fd, std::function<void()> handler)
    : impl_(std::make_unique<Impl>(fd, std::move(handler))) {
  Impl* impl = impl_.get();
  QObject::connect(&impl->notifier, &QSocketNotifier::activated, [impl] {
    // Disabled before the dispatch, not after: the handler may destroy impl, which must not be
    // touched once it returns.
    impl->notifier.setEnabled(false);
    // A copy: the handler may end the watch that runs it.
    const std::function<void()> handler = impl->handler;
    Application::Dispatch(handler);
  });
}

DescriptorWatch::~DescriptorWatch() = default;

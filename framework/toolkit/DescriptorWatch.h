#pragma once

#include <functional>
#include <memory>

// Runs a handler from the event loop the first time a descriptor becomes
// readable, then watches no more: a descriptor that stays readable, as a
// process's once it has ended, would otherwise raise the handler at every
// turn of the loop. Costs no thread and no wake-up while nothing happens.
// The descriptor must outlive the watch.
class DescriptorWatch {
 public:
  DescriptorWatch(int fd, std::function<void()> handler);
  DescriptorWatch(const DescriptorWatch&) = delete;
  DescriptorWatch& operator=(const DescriptorWatch&) = delete;
  DescriptorWatch(DescriptorWatch&&) = delete;
  DescriptorWatch& operator=(DescriptorWatch&&) = delete;
  ~DescriptorWatch();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/*
 * Has a helper process gather the crowd and waits for its ready file, so a constructed object
 * means a full crowd.
 */
#include "tests/support/ProcessCrowd.h"

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/Helper.h"

ProcessCrowd::ProcessCrowd(int size) {
  const auto ready = dir_.Path() / "ready";
  helper_ = std::make_unique<ChildProcess>(CrowdArgv(size, ready));
  if (!WaitUntil([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(120))) {
    throw std::runtime_error("the crowd of " + std::to_string(size) + " did not gather");
  }
}

// SIGTERM, since SIGKILL would leave the helper no chance to end its children.
ProcessCrowd::~ProcessCrowd() {
  ::kill(helper_->Pid(), SIGTERM);
  helper_->WaitFor(std::chrono::seconds(60));
}

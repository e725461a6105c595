// The end-to-end tests start the real pollwatch under a private X server.
// The binary also plays the target processes those tests need.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <memory>
#include <optional>

#include "Helper.h"
#include "ScopedEnv.h"
#include "XServer.h"

namespace {

// Started only when tests run, not when they are merely listed.
class XServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // pollwatch must find its way to this X server by itself: no platform
    // chosen for it, no Wayland session to prefer.
    platform_ = std::make_unique<ScopedEnv>("QT_QPA_PLATFORM", std::nullopt);
    wayland_ = std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", std::nullopt);
    server_ = std::make_unique<XServer>();
  }
  void TearDown() override {
    server_.reset();
    wayland_.reset();
    platform_.reset();
  }

 private:
  std::unique_ptr<ScopedEnv> platform_;
  std::unique_ptr<ScopedEnv> wayland_;
  std::unique_ptr<XServer> server_;
};

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> played = PlayRoleIfAsked(argc, argv)) {
    return *played;
  }
  // Processes our children start and leave behind, a watchdog whose
  // launcher has ended, become ours to wait for.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XServerEnvironment);  // gtest owns it
  return RUN_ALL_TESTS();
}

// The desktop tests start the real pollwatch under real window managers and
// compositors, each test its own. The binary also plays the targets.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <optional>

#include "Helper.h"

int main(int argc, char** argv) {
  if (const std::optional<int> played = PlayRoleIfAsked(argc, argv)) {
    return *played;
  }
  // Orphans of the processes a test starts, a watchdog whose launcher has
  // ended, become ours to wait for.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

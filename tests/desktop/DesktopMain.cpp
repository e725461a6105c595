// The desktop tests start the real pollwatch under real window managers and
// compositors, each test its own. The binary also plays the targets.
#include <gtest/gtest.h>

#include <optional>

#include "Helper.h"

int main(int argc, char** argv) {
  if (const std::optional<int> played = PlayRoleIfAsked(argc, argv)) {
    return *played;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProcFs.h"
#include "tests/support/ProcessCrowd.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A busy machine: a long listing, every second.
TEST(SteadinessTest, FiveThousandMoreProcessesChangeNoAnswer) {
  const ProcessCrowd crowd(5000);
  Session session{POLLWATCH_PATH};
  ASSERT_TRUE(session.StartWatching());
  session.ExpectWatchingThenTheMainRoad(milliseconds(3500));
}

// What /proc says of a process: its open descriptors and its children.
struct Footprint {
  std::chrono::steady_clock::time_point at;
  int descriptors = 0;
  std::set<std::string> children;
  std::set<std::string> zombies;  // children that have ended
  std::string guard;              // the one child that is no firing's
};

Footprint FootprintOf(pid_t pid) {
  Footprint footprint;
  footprint.at = std::chrono::steady_clock::now();
  footprint.descriptors = OpenDescriptors(pid);
  for (const pid_t child : ChildrenOf(pid)) {
    const std::string id = std::to_string(child);
    // The guard stands by for the whole run: no listing of a firing's.
    if (ReadFile("/proc/" + id + "/comm") == "pollwatch-guard\n") {
      footprint.guard = id;
      continue;
    }
    footprint.children.insert(id);
    std::ifstream stat("/proc/" + id + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = line.rfind(')');
    if (end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'Z') {
      footprint.zombies.insert(id);
    }
  }
  return footprint;
}

// A minute of watching: each firing's listing comes and goes, and leaves
// no descriptor and no child behind. Its memory is the bench's to measure,
// on the build that ships: under the sanitizer the resident size is mostly
// the sanitizer's own, and grows by 8 to 12 KiB a firing with GCC 12's and
// 14's alike where the release build stays flat to the KiB for 75 firings.
TEST(SteadinessTest, SixtyFiringsLeaveNothingBehind) {
  Session session{POLLWATCH_PATH};
  ASSERT_TRUE(session.StartWatching());
  // Sampled every 0.7 s, out of step with the firings: sampled every
  // second, on the firings' own beat, every sample of a run could fall
  // while a listing ran, and none be left to compare.
  const auto started = std::chrono::steady_clock::now();
  std::vector<Footprint> footprints;
  while (std::chrono::steady_clock::now() - started < seconds(60)) {
    std::this_thread::sleep_for(milliseconds(700));
    footprints.push_back(FootprintOf(session.PollwatchPid()));
  }
  // The least of each half's samples taken between two firings: one taken
  // while a listing runs holds its pipe and its pidfd too, and on a busy
  // machine a listing can take most of a second, firing after firing.
  auto between = [&](seconds from, seconds to) {
    std::optional<int> least;
    for (const Footprint& footprint : footprints) {
      if (footprint.at - started >= from && footprint.at - started < to && footprint.children.empty()) {
        least = std::min(least.value_or(footprint.descriptors), footprint.descriptors);
      }
    }
    return least;
  };
  const std::optional<int> early = between(seconds(5), seconds(30));
  const std::optional<int> late = between(seconds(30), seconds(60));
  ASSERT_TRUE(early.has_value() && late.has_value()) << "no sample fell between two firings";
  EXPECT_EQ(*late, *early);
  // One listing at a time, each reaped: a child that has ended and is still
  // there a second later was never waited for.
  for (std::size_t i = 1; i < footprints.size(); ++i) {
    EXPECT_LE(footprints[i].children.size(), 1U);
    EXPECT_EQ(footprints[i].guard, footprints[0].guard) << "the guard came and went";
    for (std::size_t earlier = 0; earlier < i; ++earlier) {
      if (footprints[i].at - footprints[earlier].at < seconds(1)) {
        break;
      }
      for (const std::string& child : footprints[i].zombies) {
        EXPECT_EQ(footprints[earlier].zombies.count(child), 0U) << "child " << child << " was not reaped";
      }
    }
  }
  session.ExpectTheMainRoad();
}

}  // namespace

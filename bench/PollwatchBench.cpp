// Measures pollwatch as it really runs, under a private Xvfb:
//   memory   VmHWM of pollwatch while watching, against a bare Qt window
//   latency  from the end of the watched process to the target's SIGTERM,
//            and to pollwatch's exit, over repeated runs of the main road
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Helper.h"
#include "ScopedEnv.h"
#include "Session.h"
#include "XServer.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kMemoryRuns = 5;
constexpr int kLatencyRuns = 20;

long VmHwmKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

template <class T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long PollwatchHwm() {
  Session session{POLLWATCH_PATH};
  session.StartWatching();
  std::this_thread::sleep_for(milliseconds(2500));  // a couple of listings
  return VmHwmKiB(session.PollwatchPid());
}

long BareHwm() {
  ChildProcess bare({BARE_WINDOW_PATH});
  WaitUntil(
      [] {
        int status = 0;
        RunCommand({"xwininfo", "-name", "Bare"}, &status);
        return status == 0;
      },
      seconds(10));
  std::this_thread::sleep_for(milliseconds(2500));
  return VmHwmKiB(bare.Pid());
}

struct Latency {
  double toTerm;
  double toExit;
};

// offset spreads the moment the watched process ends over the timer's
// period, as an unsynchronised launcher would.
std::optional<Latency> MainRoad(milliseconds offset) {
  Session session{POLLWATCH_PATH};
  session.StartWatching();
  std::this_thread::sleep_for(milliseconds(1200) + offset);
  const std::int64_t ended = session.EndWatched();
  if (session.WaitForExit(seconds(10)) != 0) {
    return std::nullopt;
  }
  const std::int64_t exited = MonotonicNow();
  const auto terms = session.TargetTerms();
  if (terms.size() != 1) {
    return std::nullopt;
  }
  return Latency{static_cast<double>(terms[0] - ended) / 1e6, static_cast<double>(exited - ended) / 1e6};
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> played = PlayRoleIfAsked(argc, argv)) {
    return *played;
  }
  const ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  const XServer server;

  std::vector<long> pollwatch;
  std::vector<long> bare;
  for (int i = 0; i < kMemoryRuns; ++i) {
    pollwatch.push_back(PollwatchHwm());
    bare.push_back(BareHwm());
  }
  std::printf("memory (VmHWM, median of %d runs, xcb under Xvfb)\n", kMemoryRuns);
  std::printf("  %-28s %8ld KiB\n", "pollwatch, watching", Median(pollwatch));
  std::printf("  %-28s %8ld KiB\n", "bare Qt Widgets window", Median(bare));
  std::printf("  %-28s %+8ld KiB\n", "difference", Median(pollwatch) - Median(bare));

  std::vector<double> toTerm;
  std::vector<double> toExit;
  int failed = 0;
  for (int i = 0; i < kLatencyRuns; ++i) {
    if (const auto latency = MainRoad(milliseconds(i * 1000 / kLatencyRuns))) {
      toTerm.push_back(latency->toTerm);
      toExit.push_back(latency->toExit);
    } else {
      ++failed;
    }
  }
  if (toTerm.empty()) {
    std::printf("latency: every run failed\n");
    return 1;
  }
  std::printf("latency over %zu runs of the main road (%d failed), ms after the watched process ended\n",
              toTerm.size(), failed);
  std::printf("  %-28s %8s %8s %8s\n", "", "min", "median", "max");
  std::printf("  %-28s %8.1f %8.1f %8.1f\n", "target gets SIGTERM",
              *std::min_element(toTerm.begin(), toTerm.end()), Median(toTerm),
              *std::max_element(toTerm.begin(), toTerm.end()));
  std::printf("  %-28s %8.1f %8.1f %8.1f\n", "pollwatch has exited",
              *std::min_element(toExit.begin(), toExit.end()), Median(toExit),
              *std::max_element(toExit.begin(), toExit.end()));
  return failed == 0 ? 0 : 1;
}

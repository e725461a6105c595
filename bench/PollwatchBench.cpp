// Measures pollwatch as it really runs, release build under a private Xvfb,
// against the floor: the least Qt program that could do its job
// (BareWindow.cpp), measured side by side in the same run.
//   CPU       own and reaped children's, per one-second cycle, over 20 s
//   wake-ups  the main thread's voluntary context switches per second
//   memory    VmHWM while watching, against the bare window
//   steadiness  VmRSS over a minute of firings, early against late: a
//             firing's listing must leave no memory behind
//   guard     what the guard that stands by beside pollwatch costs: its
//             resident size, and its CPU while pollwatch watches (none:
//             it blocks)
//   listing   CPU of one "ps ax" beside 3,000 more processes, pinned
//             columns against the default ones
//   calls     the system calls of one cycle (one run of ps ax), counted by
//             strace on the parent alone over 10 s: a figure that does not
//             move with the machine's noise
//   latency   from the end of the watched process to the target's SIGTERM
//             and to pollwatch's exit, over 50 runs of the main road, at
//             the machine's own process count and beside 3,000 more
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/ProcStat.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Helper.h"
#include "tests/support/ProcFs.h"
#include "tests/support/ProcessCrowd.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kMemoryRuns = 5;
constexpr int kCycleSeconds = 20;
constexpr int kCycleRounds = 5;
constexpr int kCrowd = 3000;
constexpr int kListingRuns = 20;
constexpr int kLatencyRuns = 50;
constexpr int kStraceSeconds = 10;
// Own CPU per cycle, at most, as a share of the floor's.
constexpr double kOwnCpuTarget = 1.05;

template <class T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::unique_ptr<ChildProcess> StartFloor(bool tick) {
  std::vector<std::string> argv{BARE_WINDOW_PATH};
  if (tick) {
    argv.emplace_back("tick");
  }
  auto floor = std::make_unique<ChildProcess>(argv);
  WaitUntil(
      [] {
        const auto window = QueryWindow({"-name", "Bare"});
        return window && window->mapped;
      },
      seconds(10));
  return floor;
}

struct Memory {
  long pollwatch;
  long bare;
  long guard;
};

Memory MeasureMemory() {
  std::vector<long> pollwatch;
  std::vector<long> bare;
  std::vector<long> guard;
  for (int i = 0; i < kMemoryRuns; ++i) {
    Session session{POLLWATCH_PATH};
    session.StartWatching();
    const auto floor = StartFloor(false);
    std::this_thread::sleep_for(milliseconds(2500));  // a couple of listings
    pollwatch.push_back(ProcStat::Of(session.PollwatchPid()).hwmKiB);
    bare.push_back(ProcStat::Of(floor->Pid()).hwmKiB);
    guard.push_back(ProcStat::Of(session.GuardPid()).hwmKiB);
  }
  return {Median(pollwatch), Median(bare), Median(guard)};
}

struct Steadiness {
  long early;  // the least VmRSS of firings 5 to 14, KiB
  long late;   // of firings 50 to 59
};

// The least of ten samples each: one may fall inside a firing, while its
// listing's output is held.
Steadiness MeasureSteadiness() {
  Session session{POLLWATCH_PATH};
  session.StartWatching();
  std::vector<long> rss;
  for (int second = 0; second < 60; ++second) {
    std::this_thread::sleep_for(seconds(1));
    rss.push_back(StatusValue(session.PollwatchPid(), "VmRSS"));
  }
  return {*std::min_element(rss.begin() + 5, rss.begin() + 15),
          *std::min_element(rss.begin() + 50, rss.end())};
}

struct Cycle {
  double ownMs;
  double childrenMs;
  double wakeUpsPerSecond;
};

// Both at once, so that both see the same machine. Own CPU is the median
// of the one-second steps: a one-off, such as a late font or input-method
// set-up, is not a cycle's cost. Children's CPU comes in clock ticks, so
// it is the whole span's, shared out.
struct Cycles {
  Cycle pollwatch;
  Cycle floor;
  double guardCpuMs;  // over the whole span
};

// Both processes, every thread of theirs and what they start, on one CPU
// (the first this bench may use): unpinned, the ratio of two figures of a
// quarter of a millisecond is one of two cores' clocks and caches (0.90 to
// 1.29 in three rounds of one binary).
void PinTogether(const pid_t (&pids)[2]) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ::sched_getaffinity(0, sizeof allowed, &allowed);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) {
    ++first;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  for (const pid_t pid : pids) {
    std::error_code ignored;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
      ::sched_setaffinity(std::stoi(task.path().filename().string()), sizeof one, &one);
    }
  }
}

Cycles MeasureCycles() {
  // The floor first, and pollwatch half a cycle later, so that their
  // firings, on one CPU, never overlap: overlapping, the one that fires
  // first had its cycle cut into by the other's, and the ratio went from
  // 1.16 to 1.37 with pollwatch first and from 0.85 to 1.07 with the floor
  // first, the same two binaries.
  const auto floor = StartFloor(true);
  std::this_thread::sleep_for(milliseconds(500));
  Session session{POLLWATCH_PATH};
  session.StartWatching();
  std::this_thread::sleep_for(seconds(3));  // past start-up
  const pid_t guard = session.GuardPid();
  const double guardFrom = ProcStat::Of(guard).ownCpuMs;
  const pid_t pids[] = {session.PollwatchPid(), floor->Pid()};
  PinTogether(pids);
  std::vector<ProcStat> samples[2];
  for (int second = 0; second <= kCycleSeconds; ++second) {
    for (int i = 0; i < 2; ++i) {
      samples[i].push_back(ProcStat::Of(pids[i]));
    }
    std::this_thread::sleep_for(seconds(1));
  }
  Cycle cycles[2];
  for (int i = 0; i < 2; ++i) {
    const std::vector<ProcStat>& s = samples[i];
    std::vector<double> steps;
    for (std::size_t k = 1; k < s.size(); ++k) {
      steps.push_back(s[k].ownCpuMs - s[k - 1].ownCpuMs);
    }
    cycles[i] = {Median(steps), (s.back().childrenCpuMs - s.front().childrenCpuMs) / kCycleSeconds,
                 static_cast<double>(s.back().wakeUps - s.front().wakeUps) / kCycleSeconds};
  }
  return {cycles[0], cycles[1], ProcStat::Of(guard).ownCpuMs - guardFrom};
}

// System calls per cycle of the running process pid, as strace -c counts
// them (the process alone, not its children) over kStraceSeconds: all its
// calls over the number of commands it started. Nothing where strace
// cannot attach.
std::optional<double> SystemCallsPerCycle(pid_t pid, const std::string& file) {
  RunCommand({"timeout", "--signal=INT", std::to_string(kStraceSeconds), "strace", "-c", "-o", file, "-p",
              std::to_string(pid)});
  std::ifstream summary(file);
  long total = 0;
  long spawns = 0;
  for (std::string line; std::getline(summary, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) {
      words.push_back(word);
    }
    // "% time  seconds  usecs/call  calls  [errors]  syscall"; the last line is the total.
    if (words.size() < 5 || words.back() == "syscall") {
      continue;
    }
    const long calls = std::atol(words[3].c_str());
    if (words.back() == "total") {
      total = calls;
    } else if (words.back() == "clone" || words.back() == "clone3" || words.back() == "vfork" ||
               words.back() == "fork") {
      spawns += calls;
    }
  }
  if (total == 0 || spawns == 0) {
    return std::nullopt;
  }
  return static_cast<double>(total) / static_cast<double>(spawns);
}

struct Calls {
  std::optional<double> pollwatch;
  std::optional<double> floor;
};

Calls MeasureCalls() {
  Session session{POLLWATCH_PATH};
  session.StartWatching();
  const auto floor = StartFloor(true);
  std::this_thread::sleep_for(seconds(3));  // past start-up
  const TempDir dir;
  return {SystemCallsPerCycle(session.PollwatchPid(), (dir.Path() / "pollwatch").string()),
          SystemCallsPerCycle(floor->Pid(), (dir.Path() / "floor").string())};
}

double ChildrenCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// CPU of one "ps ax" run, with these columns or (nothing) the default ones.
double ListingCpuMs(const std::optional<std::string>& format) {
  const ScopedEnv setting("PS_FORMAT", format);
  const double from = ChildrenCpuMs();
  for (int i = 0; i < kListingRuns; ++i) {
    RunCommand({"ps", "ax"});
  }
  return (ChildrenCpuMs() - from) / kListingRuns;
}

// Wall time of one pinned "ps ax", the median of kListingRuns.
double ListingWallMs() {
  const ScopedEnv setting("PS_FORMAT", "pid,ppid");
  std::vector<double> walls;
  for (int i = 0; i < kListingRuns; ++i) {
    const std::int64_t from = MonotonicNow();
    RunCommand({"ps", "ax"});
    walls.push_back(static_cast<double>(MonotonicNow() - from) / 1e6);
  }
  return Median(walls);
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

const char* Verdict(bool holds) { return holds ? "holds" : "MISSED"; }

struct Latencies {
  std::vector<double> toTerm;
  std::vector<double> toExit;
  int failed = 0;
};

Latencies MeasureLatencies() {
  Latencies latencies;
  for (int i = 0; i < kLatencyRuns; ++i) {
    if (const auto latency = MainRoad(milliseconds(i * 1000 / kLatencyRuns))) {
      latencies.toTerm.push_back(latency->toTerm);
      latencies.toExit.push_back(latency->toExit);
    } else {
      ++latencies.failed;
    }
  }
  return latencies;
}

double Max(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }
double Min(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// A row for the SIGTERM and one for the exit; false when a target is missed.
bool PrintLatencies(const char* label, const Latencies& l, double medianLimit, double maxLimit) {
  if (l.toTerm.empty()) {
    std::printf("%s: every run failed\n", label);
    return false;
  }
  const bool holds = Median(l.toTerm) <= medianLimit && Max(l.toTerm) <= maxLimit;
  std::printf("%-44s %10.1f %10.1f %7.1f  median <= %.0f, max <= %.0f %s (%zu runs, %d failed)\n", label,
              Min(l.toTerm), Median(l.toTerm), Max(l.toTerm), medianLimit, maxLimit, Verdict(holds),
              l.toTerm.size(), l.failed);
  std::printf("%-44s %10.1f %10.1f %7.1f\n", "  pollwatch has exited", Min(l.toExit), Median(l.toExit),
              Max(l.toExit));
  return holds && l.failed == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> played = PlayRoleIfAsked(argc, argv)) {
    return *played;
  }
  // --cycles: the own-CPU rounds alone, each printed (two minutes, where
  // the whole bench takes ten), for a change that moves only that figure.
  const bool cyclesOnly = argc > 1 && std::string_view(argv[1]) == "--cycles";
  const ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  const XServer server;

  // Five rounds, the one of the median ratio reported: one round's ratio
  // moves by 5% either way with the machine.
  std::vector<Cycles> rounds;
  for (int round = 0; round < kCycleRounds; ++round) {
    rounds.push_back(MeasureCycles());
  }
  std::sort(rounds.begin(), rounds.end(), [](const Cycles& a, const Cycles& b) {
    return a.pollwatch.ownMs / a.floor.ownMs < b.pollwatch.ownMs / b.floor.ownMs;
  });
  const auto [pollwatch, floor, guardCpuMs] = rounds[rounds.size() / 2];
  if (cyclesOnly) {
    for (const Cycles& round : rounds) {
      std::printf("own CPU per cycle %.3f ms against %.3f ms: %.3f x; wake-ups a second %.2f against %.2f\n",
                  round.pollwatch.ownMs, round.floor.ownMs, round.pollwatch.ownMs / round.floor.ownMs,
                  round.pollwatch.wakeUpsPerSecond, round.floor.wakeUpsPerSecond);
    }
    return pollwatch.ownMs / floor.ownMs <= kOwnCpuTarget ? 0 : 1;
  }
  const Calls calls = MeasureCalls();
  const Memory memory = MeasureMemory();
  const Steadiness steadiness = MeasureSteadiness();
  const double listingWall = ListingWallMs();
  double pinned = 0;
  double plain = 0;
  {
    const ProcessCrowd crowd(kCrowd);
    pinned = ListingCpuMs("pid,ppid");
    plain = ListingCpuMs(std::nullopt);
  }
  const Latencies own = MeasureLatencies();
  double crowdedListingWall = 0;
  Latencies crowded;
  {
    const ProcessCrowd crowd(kCrowd);
    crowdedListingWall = ListingWallMs();
    crowded = MeasureLatencies();
  }

  const double cpuRatio = pollwatch.ownMs / floor.ownMs;
  const double memoryRatio = static_cast<double>(memory.pollwatch) / static_cast<double>(memory.bare);
  const double listingRatio = pinned / plain;
  std::printf("%-44s %10s %10s %7s  %-22s\n", "pollwatch against the floor", "pollwatch", "floor", "ratio",
              "target");
  std::printf("%-44s %10.3f %10.3f %7.2f  %-14s %s\n", "own CPU per cycle, ms (all threads, median)",
              pollwatch.ownMs, floor.ownMs, cpuRatio, "<= 1.05", Verdict(cpuRatio <= kOwnCpuTarget));
  if (calls.pollwatch && calls.floor) {
    std::printf("%-44s %10.1f %10.1f %7.2f  %-14s %s\n", "system calls per cycle (strace -c, parent)",
                *calls.pollwatch, *calls.floor, *calls.pollwatch / *calls.floor, "<= 16",
                Verdict(*calls.pollwatch <= 16));
  } else {
    std::printf("%-44s %10s %10s  (strace could not attach)\n", "system calls per cycle (strace -c, parent)",
                "n/a", "n/a");
  }
  std::printf("%-44s %10.3f %10.3f\n", "reaped children's CPU per cycle, ms", pollwatch.childrenMs,
              floor.childrenMs);
  std::printf("%-44s %10.2f %10.2f\n", "main-thread wake-ups per second", pollwatch.wakeUpsPerSecond,
              floor.wakeUpsPerSecond);
  std::printf("%-44s %10ld %10ld %7.2f  %-14s %s\n", "VmHWM while watching, KiB (median of 5)",
              memory.pollwatch, memory.bare, memoryRatio, "<= 1.10", Verdict(memoryRatio <= 1.10));
  const long growth = steadiness.late - steadiness.early;
  std::printf("%-44s %10ld %10s %7s  %-14s %s\n", "VmRSS growth, firings 5-14 to 50-59, KiB", growth, "", "",
              "<= 256", Verdict(growth <= 256));
  std::printf("%-44s %10.3f %10s %7s  %-14s %s\n", "guard's own CPU over the 20 s, ms", guardCpuMs, "", "",
              "0 (it blocks)", Verdict(guardCpuMs == 0));
  std::printf("%-44s %10ld %10s %7s  %-14s %s\n", "guard's VmHWM standing by, KiB (median of 5)",
              memory.guard, "", "", "<= 2048", Verdict(memory.guard <= 2048));
  std::printf("\n%-44s %10s %10s %7s  %-22s\n", "listing beside 3,000 more processes", "pinned", "default",
              "ratio", "target");
  std::printf("%-44s %10.1f %10.1f %7.2f  %-14s %s\n", "CPU per ps ax run, ms", pinned, plain, listingRatio,
              "<= 0.55", Verdict(listingRatio <= 0.55));
  std::printf("\nlatency, ms from the watched process's end   %10s %10s %7s  target\n", "min", "median",
              "max");
  const bool ownHolds = PrintLatencies("target gets SIGTERM, own process count", own, 60, 150);
  // Two listings and the kill, and a little room.
  const double crowdedLimit = 2 * crowdedListingWall + 50;
  const bool crowdedHolds =
      PrintLatencies("target gets SIGTERM, 3,000 more processes", crowded, crowdedLimit, crowdedLimit);
  std::printf("%-44s %10.1f (own count) %.1f (3,000 more)\n", "one pinned ps ax, wall, median", listingWall,
              crowdedListingWall);
  return ownHolds && crowdedHolds ? 0 : 1;
}

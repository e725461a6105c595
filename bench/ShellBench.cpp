// Micro figures of the listing road, and a soak of the command runner.
//   shell_bench             Google Benchmark: the parent's own CPU per run
//                           of the pinned "ps ax", the scan per line of a
//                           listing held in memory, and the time from the
//                           last check of a held target to its SIGTERM
//   shell_bench --soak      10,000 runs of "ps ax" in one process: open
//                           descriptors, children and RSS before and after
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/MinimalListing.h"
#include "framework/system/OpenPipe.h"
#include "framework/system/ProcessHandle.h"
#include "framework/system/Shell.h"
#include "framework/system/UniqueFd.h"
#include "process/ListingLookup.h"
#include "process/Termination.h"
#include "tests/support/ProcFs.h"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

void ShellListing(benchmark::State& state) {
  for (auto _ : state) {
    Shell shell;
    shell.SetEnvironment("PS_FORMAT", kListingFormat);
    shell.Execute("ps", "ax");
    benchmark::DoNotOptimize(shell.Result().data());
  }
}
BENCHMARK(ShellListing)->Unit(benchmark::kMillisecond);

// The same listing the cheapest way, as the floor runs it: what Shell's
// own care (stdio, signal dispositions, environment) costs the parent.
void MinimalListing(benchmark::State& state) {
  ::setenv("PS_FORMAT", kListingFormat, 1);
  for (auto _ : state) {
    if (!RunMinimalListing()) {
      state.SkipWithError("ps did not run");
      break;
    }
  }
  ::unsetenv("PS_FORMAT");
}
BENCHMARK(MinimalListing)->Unit(benchmark::kMillisecond);

// A pinned listing of n lines, the PID sought on none of them: the whole
// text is scanned.
void ListingScan(benchmark::State& state) {
  const auto lines = static_cast<int>(state.range(0));
  std::string listing = "    PID    PPID\n";
  char line[32];
  for (int pid = 1; pid < lines; ++pid) {
    std::snprintf(line, sizeof line, "%7d %7d\n", pid, 1);
    listing += line;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ListingHasPID(listing, "99999999"));
  }
  state.counters["per_line"] =
      benchmark::Counter(static_cast<double>(lines),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ListingScan)->Arg(200)->Arg(5000)->Arg(20000);

// The gap that identity leaves open: from the check that the held target
// still runs, right before the signal, to the target's receipt of the
// SIGTERM that kill sends. The target notes the moment it gets it.
void CheckToSignal(benchmark::State& state) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  for (auto _ : state) {
    UniqueFd readEnd;
    UniqueFd writeEnd;
    if (!OpenPipe(readEnd, writeEnd)) {
      state.SkipWithError("no pipe");
      break;
    }
    sigset_t old;
    ::sigprocmask(SIG_BLOCK, &term, &old);
    const pid_t target = ::fork();
    if (target == 0) {
      int signal = 0;
      sigwait(&term, &signal);
      timespec got{};
      clock_gettime(CLOCK_MONOTONIC, &got);
      (void)!::write(writeEnd.Get(), &got, sizeof got);
      ::_exit(0);
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    writeEnd.Reset();
    const ProcessHandle held = ProcessHandle::Open(std::to_string(target));
    timespec checked{};
    clock_gettime(CLOCK_MONOTONIC, &checked);
    if (!held.Ended()) {
      (void)RequestTermination(std::to_string(target));
    }
    timespec got{};
    const bool read = ::read(readEnd.Get(), &got, sizeof got) == static_cast<ssize_t>(sizeof got);
    readEnd.Reset();
    ::waitpid(target, nullptr, 0);
    if (!read) {
      state.SkipWithError("the target got no SIGTERM");
      break;
    }
    state.SetIterationTime(static_cast<double>(got.tv_sec - checked.tv_sec) +
                           static_cast<double>(got.tv_nsec - checked.tv_nsec) / 1e9);
  }
}
BENCHMARK(CheckToSignal)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50)->Repetitions(3);

struct Footprint {
  int descriptors = 0;
  bool children = false;
  long rssKiB = 0;
};

Footprint Now() {
  Footprint footprint;
  footprint.descriptors = OpenDescriptors(::getpid());
  errno = 0;
  footprint.children = !(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
  footprint.rssKiB = StatusValue(::getpid(), "VmRSS");
  return footprint;
}

int Soak() {
  constexpr int kRuns = 10000;
  Footprint early;
  int failed = 0;
  for (int run = 1; run <= kRuns; ++run) {
    Shell shell;
    shell.SetEnvironment("PS_FORMAT", kListingFormat);
    shell.Execute("ps", "ax");
    failed += shell.Succeeded() ? 0 : 1;
    if (run == 100) {
      early = Now();
    }
  }
  const Footprint late = Now();
  std::printf("soak: %d runs of ps ax in one process, %d failed\n", kRuns, failed);
  std::printf("  %-24s %10s %10s\n", "", "run 100", "run 10000");
  std::printf("  %-24s %10d %10d\n", "open descriptors", early.descriptors, late.descriptors);
  std::printf("  %-24s %10s %10s\n", "children left", early.children ? "yes" : "none",
              late.children ? "yes" : "none");
  std::printf("  %-24s %10ld %10ld\n", "RSS, KiB", early.rssKiB, late.rssKiB);
  const bool flat = failed == 0 && late.descriptors == early.descriptors && !late.children &&
                    late.rssKiB <= early.rssKiB + 256;
  std::printf("  %s\n", flat ? "flat" : "NOT FLAT");
  return flat ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--soak") == 0) {
    return Soak();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

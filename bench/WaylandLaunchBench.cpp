// Measures a launch on a Wayland session without X, as a program runs it:
// pollwatch-launch under a headless sway (release build), with the user's
// text on the clipboard, from its start until it exits 0 with its
// pollwatch watching and the text given back, over 20 launches in a row;
// then the same with the launcher sent SIGKILL once the pair is on the
// clipboard (its pollwatch one that never speaks, so that the pair stays
// there), from that SIGKILL until the user's text is back; and a launch
// beside an owner of 25 types, each sent 300 ms after it is asked for.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/clipboard/ClipboardContents.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Helper.h"
#include "tests/support/Reachable.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Session.h"
#include "tests/support/SwaySession.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaylandOwner.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr int kRuns = 20;
constexpr int kHeavyRuns = 5;

double Ms(steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-58s median %7.1f ms, min %7.1f, max %7.1f (%zu runs)\n", what, ms[ms.size() / 2], ms.front(),
              ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  // The target and the other processes a session starts are this binary.
  if (const std::optional<int> played = PlayRoleIfAsked(argc, argv)) {
    return *played;
  }
  if (::geteuid() != 0) {
    std::fprintf(stderr, "run as root: sway runs as a user of its own\n");
    return 1;
  }
  SwaySession sway;
  const ScopedEnv path("PATH", Reachable(POLLWATCH_PATH).parent_path().string() + ":" + InheritedPath());
  const auto in = [&](std::vector<std::string> argv) {
    std::vector<std::string> full = sway.Prefix(false);
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
  };
  const auto paste = [&] { return RunCommand(in({"timeout", "5", "wl-paste", "-n", "-t", "text/plain"})); };
  const std::string text = "the user's own text";
  ChildProcess owner(in({"wl-copy", "--foreground", "--", text}));
  if (!WaitUntil([&] { return paste() == text; }, seconds(10))) {
    std::fprintf(stderr, "the user's text never reached the clipboard\n");
    return 1;
  }
  const std::string launcher = Reachable(LAUNCH_PATH).string();
  const TempDir silent;
  const auto script = silent.Write("pollwatch", "#!/bin/sh\nexec sleep 5\n", /*executable=*/true);
  // The session's user runs it.
  ::chmod(silent.Path().c_str(), 0755);
  ::chmod(script.c_str(), 0755);
  const auto types = [&] { return RunCommand(in({"timeout", "5", "wl-paste", "--list-types"})); };
  // A watched process and its target, behind the session's user; none
  // where the target did not get ready (a busy machine).
  const auto startSession = [&]() -> std::unique_ptr<Session> {
    auto session = std::make_unique<Session>(POLLWATCH_PATH);
    session->RunBehind(sway.Prefix(false), sway.Uid(), sway.Gid());
    session->StartWatched();
    try {
      session->StartTarget();
    } catch (const std::exception&) {
      return nullptr;
    }
    return session;
  };
  std::vector<double> launches;
  std::vector<double> givenBack;
  int unready = 0;
  for (int run = 0; run < kRuns * 2; ++run) {
    const bool killed = run >= kRuns;
    const std::unique_ptr<Session> made = startSession();
    if (!made) {
      ++unready;  // a busy machine: not the launch's time
      continue;
    }
    Session& session = *made;
    const auto started = steady_clock::now();
    std::vector<std::string> argv{launcher, session.WatchedPid(), session.TargetPid()};
    if (killed) {
      argv.insert(argv.begin(), {"env", "PATH=" + silent.Path().string() + ":" + InheritedPath()});
    }
    ChildProcess launch(in(argv));
    if (killed) {
      if (!WaitUntil([&] { return types().find("application/x-pollwatch-handoff") != std::string::npos; },
                     seconds(10))) {
        if (std::getenv("BENCH_DEBUG") != nullptr) {
          std::fprintf(stderr, "never on: types [%s]\n", types().c_str());
        }
        continue;
      }
      const auto kill = steady_clock::now();
      ::kill(launch.Pid(), SIGKILL);
      if (WaitUntil([&] { return paste() == text; }, seconds(5))) {
        givenBack.push_back(Ms(steady_clock::now() - kill));
      } else if (std::getenv("BENCH_DEBUG") != nullptr) {
        std::fprintf(stderr, "not back: types [%s]\n", types().c_str());
      }
      continue;
    }
    const std::optional<int> status = launch.WaitFor(seconds(20));
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 && paste() == text) {
      launches.push_back(Ms(steady_clock::now() - started));
    }
  }
  if (launches.empty()) {
    std::fprintf(stderr, "no launch ended 0 with the text given back\n");
    return 1;
  }
  if (unready > 0) {
    std::printf("(%d runs left out: their target did not get ready)\n", unready);
  }
  Report("launch, start to exit 0 with the text back", launches);
  if (!givenBack.empty()) {
    Report("launcher sent SIGKILL with the pair on: the text back after", givenBack);
  } else {
    std::printf("launcher sent SIGKILL with the pair on: the text never came back\n");
  }
  // Beside a heavy owner: 25 types, each sent 300 ms after it is asked
  // for, as an office suite renders each type when it is asked.
  ClipboardContents heavy;
  for (int i = 0; i < 25; ++i) {
    heavy.Add("application/x-type-" + std::to_string(i), "content " + std::to_string(i));
  }
  const TempDir plans;
  ::chmod(plans.Path().c_str(), 0777);
  std::vector<double> heavyLaunches;
  for (int run = 0; run < kHeavyRuns; ++run) {
    const auto ready = plans.Path() / ("owner" + std::to_string(run) + ".ready");
    ChildProcess slow(in(SlowWaylandOwnerArgv(heavy, milliseconds(300), plans.Path(), ready)));
    if (!WaitUntil([&] { return std::filesystem::exists(ready); }, seconds(10))) {
      continue;
    }
    const std::unique_ptr<Session> session = startSession();
    if (!session) {
      continue;
    }
    const auto started = steady_clock::now();
    ChildProcess launch(in({launcher, session->WatchedPid(), session->TargetPid()}));
    const std::optional<int> status = launch.WaitFor(seconds(20));
    const auto ended = steady_clock::now();
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 &&
        RunCommand(in({"timeout", "5", "wl-paste", "-n", "-t", "application/x-type-24"})) == "content 24") {
      heavyLaunches.push_back(Ms(ended - started));
    }
  }
  if (heavyLaunches.empty()) {
    std::printf("beside 25 types of 300 ms: no launch ended 0 with them given back\n");
  } else {
    Report("beside 25 types of 300 ms each: start to exit 0", heavyLaunches);
  }
  return 0;
}

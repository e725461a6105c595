// The lock that queues the launches of one display: a file of the user's
// own, in a folder of the user's own, that nobody else can hold them up
// with, and whose wait sleeps.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/system/Made.h"
#include "framework/system/OpenPipe.h"
#include "framework/system/UniqueFd.h"
#include "launch/wayland/CompositorName.h"
#include "launch/wayland/LaunchLock.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Drives LaunchLock through planted folders, files and environment variables and compares what
// each acquisition came to with what was expected, then checks how a compositor's socket is named.
// The lock tests point XDG_RUNTIME_DIR, and where needed TMPDIR, at temporary folders before
// acquiring, since these decide where the lock goes when no socket folder does. CameTo reduces a
// result to one comparable value, and LockIn works out the expected path independently of
// LaunchLock. A result kept in a variable keeps its lock, which the waiting tests rely on to make
// a later acquisition miss.
constexpr uid_t kSomebodyElse = 12345;

// What an acquisition came to: held (nothing missed), or what it missed.
using Came = std::optional<LaunchLock::Missed>;
constexpr Came kHeld = std::nullopt;
constexpr Came kRefused = LaunchLock::Missed::kRefused;
constexpr Came kTimedOut = LaunchLock::Missed::kTimedOut;
constexpr Came kInterrupted = LaunchLock::Missed::kInterrupted;

// Takes the result by reference, so a lock in a caller's variable stays held, while one passed as
// a temporary is let go at the end of the caller's statement.
Came CameTo(const Made<std::unique_ptr<LaunchLock>, LaunchLock::NotHeld>& acquired) {
  return acquired ? kHeld : Came(acquired.WhyNot().missed);
}

// Where a launch of this display keeps its lock in folder.
std::filesystem::path LockIn(const std::filesystem::path& folder, const std::string& display) {
  // For user 0 and display "wayland-9" this gives pollwatch-launch-0-wayland-9.lock. The scheme is
  // spelled out here again, so a change of the lock's file name has to be made here too.
  return folder / ("pollwatch-launch-" + std::to_string(::geteuid()) + "-" + display + ".lock");
}

TEST(LaunchLockTest, TheLockIsTheUsersAlone) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "making another user's files takes root";
  }
  const std::string display = "test" + std::to_string(::getpid());
  // The name of the private folder expected under TMPDIR when the runtime folder will not do; the
  // rows plant their obstacles under exactly this name.
  const std::string own = "pollwatch-launch-" + std::to_string(::geteuid());
  // lchown changes a link itself, not what it points to. A failed ASSERT leaves only this lambda:
  // the failure is recorded, but the row goes on.
  const auto chownTo = [](const std::filesystem::path& path, uid_t user) {
    ASSERT_EQ(::lchown(path.c_str(), user, user), 0) << path;
  };
  // No runtime folder, and a folder made beforehand where the private one
  // would be.
  const auto plant = [&](const std::filesystem::path& runtime, const std::filesystem::path& folder,
                         std::filesystem::perms perms, uid_t user) {
    // With the runtime folder gone, the acquisition has to turn to the planted one. remove() takes
    // a folder only while it is empty, as it is here.
    std::filesystem::remove(runtime);
    std::filesystem::create_directory(folder);
    // Set explicitly because create_directory is subject to the umask: with 022, a folder asked
    // for as 0777 would come out as 0755, and the row expecting "mode 0777" would fail.
    std::filesystem::permissions(folder, perms);
    chownTo(folder, user);
  };
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path& runtime, const std::filesystem::path& temporary)> before;
    Came outcome;
    const char* where;  // held in: "runtime", or "private" (ours in the temporary folder)
    const char* why;    // refused: a part of what it says
  } rows[] = {
      {"a runtime folder of ours", [](const auto&, const auto&) {}, kHeld, "runtime", ""},
      {"a runtime folder of somebody else's",
       [&](const auto& runtime, const auto&) { chownTo(runtime, kSomebodyElse); }, kHeld, "private", ""},
      {"a runtime folder that cannot be written (mounted read-only)",
       [&](const auto& runtime, const auto&) {
         // Root writes past permission bits, so a read-only mount is what makes the folder
         // unwritable here. Mode 0700 leaves it private in every other respect. The loop detaches
         // the mount after the checks, as a mount point cannot be removed with the temporary
         // folder.
         ASSERT_EQ(::mount("tmpfs", runtime.c_str(), "tmpfs", MS_RDONLY, "mode=0700"), 0)
             << std::strerror(errno);
       },
       kHeld, "private", ""},
      {"no runtime folder", [](const auto& runtime, const auto&) { std::filesystem::remove(runtime); }, kHeld,
       "private", ""},
      {"a private folder of somebody else's, planted first",
       [&](const auto& runtime, const auto& temporary) {
         // The mode is the right 0700, so only the owner can be the reason. The expected text
         // repeats the number in kSomebodyElse; change the two together.
         plant(runtime, temporary / own, std::filesystem::perms::owner_all, kSomebodyElse);
       },
       kRefused, "", "owner UID 12345"},
      {"a private folder that others may enter",
       [&](const auto& runtime, const auto& temporary) {
         plant(runtime, temporary / own, std::filesystem::perms::all, ::geteuid());
       },
       kRefused, "", "mode 0777"},
      {"a private folder that its group may enter",
       [&](const auto& runtime, const auto& temporary) {
         // 0700 + 0040 + 0010 = 0750: the group may read and enter but not write, and even that is
         // refused.
         plant(runtime, temporary / own,
               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                   std::filesystem::perms::group_exec,
               ::geteuid());
       },
       kRefused, "", "mode 0750"},
      {"a private folder that others alone may enter",
       [&](const auto& runtime, const auto& temporary) {
         plant(runtime, temporary / own,
               std::filesystem::perms::owner_all | std::filesystem::perms::others_all, ::geteuid());
       },
       kRefused, "", "mode 0707"},
      {"a private folder that its group may write",
       [&](const auto& runtime, const auto& temporary) {
         plant(runtime, temporary / own,
               std::filesystem::perms::owner_all | std::filesystem::perms::group_all, ::geteuid());
       },
       kRefused, "", "mode 0770"},
      {"a link in the private folder's place",
       [&](const auto& runtime, const auto& temporary) {
         // The link leads to a folder that would pass by itself, ours and 0700, so the refusal can
         // only come from the link.
         plant(runtime, temporary / "elsewhere", std::filesystem::perms::owner_all, ::geteuid());
         std::filesystem::create_directory_symlink(temporary / "elsewhere", temporary / own);
       },
       kRefused, "", "not a folder"},
      {"a lock file of somebody else's",
       [&](const auto& runtime, const auto&) {
         const auto file = LockIn(runtime, display);
         // The unnamed stream creates an empty file and closes it at once; the file has to exist
         // before its owner can be changed.
         std::ofstream{file};
         chownTo(file, kSomebodyElse);
       },
       kRefused, "", "not this user's own file (owner UID 12345)"},
      {"a link in the lock file's place",
       [&](const auto& runtime, const auto&) {
         // The target is a regular file of our own, so following the link would succeed; the row
         // shows that it is not followed.
         std::ofstream{runtime / "ours"};
         std::filesystem::create_symlink(runtime / "ours", LockIn(runtime, display));
       },
       kRefused, "", "cannot open the lock"},
  };
  // Each row gets a fresh temporary folder and environment, so nothing planted for one row reaches
  // the next.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TempDir temporary;
    const std::filesystem::path runtime = temporary.Path() / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.string());
    const ScopedEnv tmp("TMPDIR", temporary.Path().string());
    // Runs after the folder and both variables are in place and before the acquisition, so a row
    // changes just the one thing it names.
    row.before(runtime, temporary.Path());
    // The -1 stands for no wake descriptor, which leaves the deadline as the only limit on the
    // wait.
    const auto held = LaunchLock::Acquire(display, steady_clock::now() + milliseconds(500), -1);
    EXPECT_EQ(CameTo(held), row.outcome);
    const std::string why = held ? std::string() : held.WhyNot().why;
    // An empty row.why is found in any text, so the held rows pass this check without a case of
    // their own.
    EXPECT_NE(why.find(row.why), std::string::npos) << why;
    if (held) {
      const std::filesystem::path folder =
          std::string(row.where) == "runtime" ? runtime : temporary.Path() / own;
      EXPECT_TRUE(std::filesystem::is_regular_file(LockIn(folder, display)));
      // lstat does not follow a link, so a link in the folder's place would show its own mode. In
      // the "private" rows nothing was planted, so this also checks the mode the folder was
      // created with.
      struct stat made {};
      ASSERT_EQ(::lstat(folder.c_str(), &made), 0);
      EXPECT_EQ(made.st_mode & 0777, 0700U);
    }
    (void)::umount2(runtime.c_str(), MNT_DETACH);
  }
}

// A second launch waits for the first, until its deadline or a wake.
TEST(LaunchLockTest, ASecondLaunchWaitsUntilItsDeadlineOrAWake) {
  const TempDir runtime;
  const ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.Path().string());
  auto first = LaunchLock::Acquire("test", steady_clock::now() + milliseconds(500), -1);
  ASSERT_EQ(CameTo(first), kHeld);
  // Both acquisitions are made by this one process, so the lock has to conflict between two
  // openings of the file; a classic fcntl record lock belongs to the process and would not.
  EXPECT_EQ(CameTo(LaunchLock::Acquire("test", steady_clock::now() + milliseconds(200), -1)), kTimedOut);
  UniqueFd wakeRead;
  UniqueFd wakeWrite;
  ASSERT_TRUE(OpenPipe(wakeRead, wakeWrite));
  // The byte is in the pipe before the wait starts, so the descriptor is readable from the outset
  // and the acquisition ends as interrupted, long before its 5 s deadline.
  ASSERT_EQ(::write(wakeWrite.Get(), "!", 1), 1);
  EXPECT_EQ(CameTo(LaunchLock::Acquire("test", steady_clock::now() + milliseconds(5000), wakeRead.Get())),
            kInterrupted);
  first = Made<std::unique_ptr<LaunchLock>, LaunchLock::NotHeld>::Not({});  // let go
  EXPECT_EQ(CameTo(LaunchLock::Acquire("test", steady_clock::now() + milliseconds(500), -1)), kHeld);
}

// The lock stands beside the compositor's socket where that folder is the
// user's alone: two launches from environments that share nothing (their
// own runtime folders, or none, and their own TMPDIR) take the one lock.
// Where the socket's folder is not the user's alone, the lock is where the
// environment says.
TEST(LaunchLockTest, TheLockStandsBesideTheCompositorsSocketWhateverTheEnvironment) {
  const TempDir compositor;
  std::filesystem::permissions(compositor.Path(), std::filesystem::perms::owner_all);
  // Only a path: no socket is ever bound here, so the place is decided by the folder and the name
  // alone.
  const std::string socket = (compositor.Path() / "wayland-9").string();
  const auto beside = LockIn(compositor.Path(), "wayland-9");
  const TempDir elsewhere;
  std::filesystem::create_directory(elsewhere.Path() / "runtime");
  std::filesystem::permissions(elsewhere.Path() / "runtime", std::filesystem::perms::owner_all);
  // Where a display's lock is, or why none could be had.
  const auto where = [](const std::string& display, const std::string& socket) {
    // Returning the reason in place of the path makes a failed comparison print why there was no
    // place.
    const Made<LaunchLock::Place, std::string> place = LaunchLock::PathOf(display, socket);
    return place ? place->path : place.WhyNot();
  };
  // Declared outside the blocks, and holding nothing yet, so that the lock taken in the first
  // environment is still held in the second.
  auto first = Made<std::unique_ptr<LaunchLock>, LaunchLock::NotHeld>::Not({});
  {
    const ScopedEnv xdg("XDG_RUNTIME_DIR", (elsewhere.Path() / "runtime").string());
    const ScopedEnv tmp("TMPDIR", elsewhere.Path().string());
    EXPECT_EQ(where("wayland" + socket, socket), beside.string());
    // The display given is "wayland" plus the socket's whole path, yet the lock's name carries
    // just the socket's file name, wayland-9.
    first = LaunchLock::Acquire("wayland" + socket, steady_clock::now() + milliseconds(500), -1, socket);
    ASSERT_EQ(CameTo(first), kHeld) << first.WhyNot().why;
  }
  {
    const ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    const ScopedEnv tmp("TMPDIR", compositor.Path().string());
    EXPECT_EQ(where("wayland" + socket, socket), beside.string());
    // Timing out is the proof that both environments reach one lock: a lock of its own would have
    // been free at once.
    EXPECT_EQ(
        CameTo(LaunchLock::Acquire("wayland" + socket, steady_clock::now() + milliseconds(200), -1, socket)),
        kTimedOut);
  }
  // At 0777 the socket's folder is no longer the user's alone, so the lock moves to the runtime
  // folder and is named after the display, "wayland", not after the socket.
  std::filesystem::permissions(compositor.Path(), std::filesystem::perms::all);
  const ScopedEnv xdg("XDG_RUNTIME_DIR", (elsewhere.Path() / "runtime").string());
  EXPECT_EQ(where("wayland", socket), LockIn(elsewhere.Path() / "runtime", "wayland").string());
}

// Launches of one compositor share one lock, however WAYLAND_DISPLAY
// spells its socket: the name is the one the socket was bound under.
TEST(CompositorNameTest, EverySpellingOfOneSocketIsOneName) {
  const TempDir dir;
  const auto listen = [](const std::filesystem::path& path) {
    UniqueFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array; as the address starts zeroed, the path always
    // ends in a null.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(server.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    EXPECT_EQ(::listen(server.Get(), 8), 0);
    return server;
  };
  // The client must stay open while its peer's name is asked for. Nobody accepts: on a Unix stream
  // socket, connect succeeds as long as the listener's backlog has room.
  const auto nameThrough = [](const std::string& spelling) {
    const UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, spelling.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << spelling;
    return CompositorName(client.Get());
  };
  const auto socket = dir.Path() / "wayland-1";
  // Both listeners have to live to the end of the test, since connecting to a closed one is
  // refused.
  const UniqueFd compositor = listen(socket);
  const UniqueFd another = listen(dir.Path() / "wayland-2");
  std::filesystem::create_symlink(socket, dir.Path() / "link");
  for (const std::string& spelling : {socket.string(), dir.Path().string() + "/./wayland-1",
                                      dir.Path().string() + "//wayland-1", (dir.Path() / "link").string()}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(nameThrough(spelling), socket.string());
  }
  // A second socket in the same folder keeps its own name, so the spellings above did not match
  // merely because one name is given to all.
  EXPECT_EQ(nameThrough((dir.Path() / "wayland-2").string()), (dir.Path() / "wayland-2").string());
}

}  // namespace

// The helpers for calls that not every POSIX system has, as this build made
// them: the call itself where it exists, the fallback where it does not (or
// where the build was told to leave it out, as the portable CI build is).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "framework/system/OpenPidfd.h"
#include "framework/system/OpenPipe.h"
#include "framework/system/UniqueFd.h"
#include "tests/support/ChildProcess.h"

namespace {

bool CloseOnExec(const UniqueFd& fd) { return (::fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC) != 0; }

// Whether a command started now sees the descriptor: the flag's whole point.
bool InheritedByACommand(const UniqueFd& fd) {
  int status = -1;
  RunCommand({"test", "-e", "/proc/self/fd/" + std::to_string(fd.Get())}, &status);
  return status == 0;
}

TEST(PortableCallsTest, APipeCarriesBytesAndNeitherEndReachesACommand) {
  UniqueFd readEnd(::open("/dev/null", O_RDONLY));  // left over from before: replaced
  UniqueFd writeEnd;
  ASSERT_TRUE(OpenPipe(readEnd, writeEnd));
  ASSERT_TRUE(readEnd.Valid());
  ASSERT_TRUE(writeEnd.Valid());
  EXPECT_TRUE(CloseOnExec(readEnd));
  EXPECT_TRUE(CloseOnExec(writeEnd));
  EXPECT_FALSE(InheritedByACommand(readEnd));
  EXPECT_FALSE(InheritedByACommand(writeEnd));

  ASSERT_EQ(::write(writeEnd.Get(), "ab", 2), 2);
  writeEnd.Reset();
  char bytes[4] = {};
  EXPECT_EQ(::read(readEnd.Get(), bytes, sizeof bytes), 2);
  EXPECT_EQ(std::string(bytes, 2), "ab");
  EXPECT_EQ(::read(readEnd.Get(), bytes, sizeof bytes), 0);  // the write end really went
}

TEST(PortableCallsTest, APidfdStandsForTheProcessWhereTheCallIsBuiltAndNowhereElse) {
  ChildProcess child({"sleep", "1000"});
  const UniqueFd held = OpenPidfd(child.Pid());
#if defined(POLLWATCH_HAVE_PIDFD_OPEN)
  ASSERT_TRUE(held.Valid()) << "pidfd_open refused here: a sandbox?";
  EXPECT_TRUE(CloseOnExec(held));
  EXPECT_FALSE(InheritedByACommand(held));
  pollfd ready{held.Get(), POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 0), 0) << "readable while the process runs";
  ::kill(child.Pid(), SIGKILL);
  EXPECT_EQ(::poll(&ready, 1, 5000), 1) << "not readable once it has ended";
#else
  EXPECT_FALSE(held.Valid());
#endif
  EXPECT_FALSE(OpenPidfd(-1).Valid());
}

}  // namespace

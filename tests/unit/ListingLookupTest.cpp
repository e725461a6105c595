#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "process/ListingLookup.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeCommands.h"
#include "tests/support/ScopedEnv.h"

namespace {

using Outcome = FakeCommands::Outcome;

constexpr const char* kListing =
    "    PID TTY      STAT   TIME COMMAND\n"
    "      1 ?        Ss     0:01 /sbin/init\n"
    "    123 pts/0    S      0:00 bash\n"
    "    312 pts/0    R+     0:00 ps ax\n";

struct LookupCase {
  const char* name;
  std::string listing;
  std::string pid;
  Presence expected;
  Outcome outcome = Outcome::kExit0;
};

// Each row runs the real lookup against a fake ps first on PATH that
// prints the row's listing byte for byte.
TEST(ListingLookupTest, MatchesTheFirstFieldExactly) {
  const LookupCase cases[] = {
      {"empty PID text", kListing, "", Presence::kAbsent},
      {"present", kListing, "123", Presence::kPresent},
      {"12 is neither 123 nor 312", kListing, "12", Presence::kAbsent},
      {"leading zero", kListing, "0123", Presence::kAbsent},
      {"title line takes part", kListing, "PID", Presence::kPresent},
      {"title word in lower case", kListing, "pid", Presence::kAbsent},
      {"first process line", kListing, "1", Presence::kPresent},
      {"last line", kListing, "312", Presence::kPresent},
      {"second field is not a PID", kListing, "pts/0", Presence::kAbsent},
      {"no trailing LF", "  PID CMD\n  777 x", "777", Presence::kPresent},
      {"trailing LF leaves an empty last line", "  PID CMD\n", "", Presence::kAbsent},
      {"PID-only line passed over", "  PID CMD\n  555\n", "555", Presence::kAbsent},
      {"PID-only line with trailing spaces", "  PID CMD\n  555   \n", "555", Presence::kAbsent},
      {"PID-only last line", "  PID CMD\n  555", "555", Presence::kAbsent},
      {"CR LF ends", "  PID CMD\r\n  123 bash\r\n", "123", Presence::kPresent},
      {"CR LF ends, PID-only line keeps its CR", "  PID CMD\r\n  123\r\n", "123", Presence::kAbsent},
      {"tab is no separator", "  PID CMD\n  123\tbash\n", "123", Presence::kAbsent},
      {"empty output", "", "123", Presence::kAbsent},
      {"blank before", kListing, " 123", Presence::kAbsent},
      {"blank after", kListing, "123 ", Presence::kAbsent},
      {"CR after", kListing, "123\r", Presence::kAbsent},
      {"LF after", kListing, "123\n", Presence::kAbsent},
      {"LF before", kListing, "\n123", Presence::kAbsent},
      {"failed listing that printed", kListing, "123", Presence::kUnknown, Outcome::kExit1},
      {"failed listing, empty", "", "123", Presence::kUnknown, Outcome::kExit1},
      {"listing ended by a signal", kListing, "123", Presence::kUnknown, Outcome::kKilledBySignal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCommands fake;
    fake.Ps(c.listing, {c.outcome});
    EXPECT_EQ(LookUpPID(c.pid), c.expected);
    EXPECT_EQ(fake.Calls(), std::vector<std::string>{"ps [ax]"});
  }
}

TEST(ListingLookupTest, StopsAtTheFirstMatch) {
  // Lines past the match are never looked at, so an invalid tail cannot
  // matter; the scan itself is what this pins down.
  EXPECT_TRUE(ListingHasPID("  PID\n    1 init\n    1 again\n", "1"));
  EXPECT_TRUE(ListingHasPID("    7 a\n" + std::string(1 << 20, 'x'), "7"));
  EXPECT_FALSE(ListingHasPID("\n\n\n", ""));
}

// Against the real ps: this process is listed, so is a fresh child, and a
// child that was just reaped is not.
TEST(ListingLookupTest, RealPsSeesLiveProcessesOnly) {
  EXPECT_EQ(LookUpPID(std::to_string(::getpid())), Presence::kPresent);
  ChildProcess child({"sleep", "30"});
  EXPECT_EQ(LookUpPID(child.PidText()), Presence::kPresent);
  child.KillAndReap(SIGKILL);
  EXPECT_EQ(LookUpPID(child.PidText()), Presence::kAbsent);
}

// Whatever the user's ps settings say, the PID is what comes first.
TEST(ListingLookupTest, TheUsersPsFormatChangesNothing) {
  const std::string self = std::to_string(::getpid());
  for (const char* format : {"comm,pid", "user,args,pid", "pid", "args", "no-such-column"}) {
    SCOPED_TRACE(format);
    const ScopedEnv setting("PS_FORMAT", format);
    EXPECT_EQ(LookUpPID(self), Presence::kPresent);
    EXPECT_EQ(LookUpPID("1" + self), Presence::kAbsent);
  }
}

}  // namespace

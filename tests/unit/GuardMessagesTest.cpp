#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "framework/system/OpenPipe.h"
#include "framework/system/UniqueFd.h"
#include "supervision/GuardMessages.h"

namespace {

// What the guard reads from a pipe that held these bytes, then closed.
bool ReadBack(const std::string& bytes, GuardMessages& read) {
  UniqueFd readEnd;
  UniqueFd writeEnd;
  EXPECT_TRUE(OpenPipe(readEnd, writeEnd));
  // Nothing reads while it is written, as when pollwatch writes the pair.
  EXPECT_GE(::fcntl(writeEnd.Get(), F_SETPIPE_SZ, 1 << 20), static_cast<int>(bytes.size()));
  EXPECT_EQ(::write(writeEnd.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  writeEnd.Reset();
  return read.ReadFrom(readEnd.Get());
}

// The PID texts come back byte for byte, whatever they hold: they are
// compared with a listing's fields as they stand.
TEST(GuardMessagesTest, ThePairComesBackAsItStands) {
  const GuardMessages pairs[] = {
      {.watched = "100", .target = "200", .watchedHeld = true, .targetHeld = true},
      {.watched = "", .target = "", .watchedHeld = false, .targetHeld = false},
      {.watched = " 100", .target = "200\n", .watchedHeld = false, .targetHeld = true},
      {.watched = std::string("1\0"
                              "2",
                              3),
       .target = "7 8 1 1\n9",
       .watchedHeld = true,
       .targetHeld = false},
      {.watched = std::string(70'000, '1'), .target = "2", .watchedHeld = false, .targetHeld = false},
  };
  for (const GuardMessages& sent : pairs) {
    SCOPED_TRACE(sent.watched.substr(0, 8) + "," + sent.target.substr(0, 8));
    GuardMessages read;
    // The message after the pair is not the pair's.
    ASSERT_TRUE(ReadBack(sent.Encoded() + GuardMessages::kStop, read));
    EXPECT_EQ(read.watched, sent.watched);
    EXPECT_EQ(read.target, sent.target);
    EXPECT_EQ(read.watchedHeld, sent.watchedHeld);
    EXPECT_EQ(read.targetHeld, sent.targetHeld);
  }
}

// Anything but a whole pair guards nothing: a guard must never carry on
// with texts cut short or read from what was not meant for them.
TEST(GuardMessagesTest, AnythingButAWholePairIsRefused) {
  const char* const broken[] = {
      "",                           // pollwatch ended before it wrote
      "s",                          // the message alone
      "3 3 1 1\n100",               // cut short
      "3 3 1\n100200",              // a field missing
      "3 3 1 2\n100200",            // a flag that is no flag
      "3 3 1 1 \n100200",           // a blank too many
      "-3 3 1 1\n100200",           // a sign
      "99999999999 3 1 1\n100200",  // past the hand-off's cap
      "33333333333333333333333333333333333333333333333333333333333333333\n",  // past any header
  };
  for (const char* bytes : broken) {
    SCOPED_TRACE(bytes);
    GuardMessages read;
    EXPECT_FALSE(ReadBack(bytes, read));
  }
}

}  // namespace

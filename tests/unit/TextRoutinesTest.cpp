#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "process/TextRoutines.h"

namespace {

TEST(TextRoutinesTest, StripLeadingSpacesRemovesSpacesAtBothEndsOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // A tab stops the stripping, so the spaces behind it in "\t 12 \t" stay. The literals with "12"
  // are split because a hex escape takes in every hex digit that follows it.
  const Case cases[] = {
      {"empty", "", ""},
      {"spaces only", "    ", ""},
      {"one space", " ", ""},
      {"both ends", "  12 ax  ", "12 ax"},
      {"inner spaces kept", "1  2", "1  2"},
      {"tab kept at both ends", "\t 12 \t", "\t 12 \t"},
      {"CR and LF kept", " 12\r\n", "12\r\n"},
      {"only the space character",
       "\xC2\xA0"
       "12"
       "\xC2\xA0",
       "\xC2\xA0"
       "12"
       "\xC2\xA0"},
      {"multi-byte inside", "  \xC3\xA9t\xC3\xA9 \xE2\x82\xAC  ", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(StripLeadingSpaces(c.text)), c.expected);
  }
}

TEST(TextRoutinesTest, PosCountsCharactersFromOne) {
  struct Case {
    const char* name;
    std::string find;
    std::string text;
    std::int32_t expected;
  };
  // An empty search text gives 0 as well. A byte that belongs to no complete UTF-8 sequence counts
  // as one character: "\xE2\x82 x" begins with two of them, so its space is the third.
  const Case cases[] = {
      {"leading space", " ", " 12", 1},
      {"after 12", " ", "12 ax", 3},
      {"no space", " ", "12", 0},
      {"empty text", " ", "", 0},
      {"empty find", "", "12", 0},
      {"first of several", " ", "1 2 3", 2},
      {"longer find", "ax", "12 ax", 4},
      {"case matters", "AX", "12 ax", 0},
      // Byte positions would be 4, 5 and 6: the characters before the
      // space take two, three and four bytes.
      {"two-byte character", " ", "\xC3\xA9\xC3\xA9 x", 3},
      {"three-byte character", " ", "\xE2\x82\xAC\xE2\x82\xAC x", 3},
      {"four-byte character", " ",
       "\xF0\x9F\x98\x80"
       "a x",
       3},
      {"find is multi-byte", "\xE2\x82\xAC", "ab\xE2\x82\xAC", 3},
      {"invalid byte counts as one", " ", "\xFF\xFE x", 3},
      {"truncated sequence counts bytewise", " ", "\xE2\x82 x", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pos(c.find, c.text), c.expected);
  }
}

}  // namespace

/*
 * Checks the two conversions of text bytes to UTF-8 against tables of input and expected output.
 * Latin1ToUtf8 takes each byte as a code point, while UnlabelledTextToUtf8 keeps well-formed UTF-8
 * as it is and otherwise converts as Latin-1.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/clipboard/Latin1.h"

namespace {

TEST(Latin1Test, EachByteBecomesTheCodePointOfItsNumber) {
  const struct {
    const char* name;
    // A std::string built with a length keeps the NUL row's three bytes, where a plain C string
    // would end at the NUL.
    std::string latin1;
    std::string utf8;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII stays", "123,456", "123,456"},
      {"DEL, the last one-byte code point", "\x7f", "\x7f"},
      {"the first two-byte one", "\x80", "\xc2\x80"},
      {"e acute", "caf\xe9", "caf\xc3\xa9"},
      {"y diaeresis, the last", "\xff", "\xc3\xbf"},
      {"NUL stays",
       std::string("1\0"
                   "2",
                   3),
       std::string("1\0"
                   "2",
                   3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For example 0xe9 is 11 101001 in bits: the top two go into 0xc3, the low six into 0xa9.
    EXPECT_EQ(Latin1ToUtf8(c.latin1), c.utf8);
  }
}

// The bare "text/plain" of a Wayland offer, or an X owner's TEXT as a bridge
// passes it on: UTF-8 where it is well-formed, Latin-1 where it is not.
TEST(Latin1Test, UnlabelledTextIsUtf8WhereItIsWellFormedAndLatin1Otherwise) {
  const struct {
    const char* name;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII", "123,456", "123,456"},
      {"UTF-8 e acute", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"UTF-8 euro sign, three bytes", "\xe2\x82\xac", "\xe2\x82\xac"},
      {"UTF-8, four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"Latin-1 e acute", "caf\xe9", "caf\xc3\xa9"},
      {"Latin-1 that starts like UTF-8", "\xc3(", "\xc3\x83("},
      {"an overlong slash", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
      {"cut short at the end", "1\xe2\x82", "1\xc3\xa2\xc2\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fallback takes the text as a whole: in "1\xe2\x82" both bytes of the cut sequence become
    // characters of their own, c3 a2 and c2 82.
    EXPECT_EQ(UnlabelledTextToUtf8(c.bytes), c.utf8);
  }
}

}  // namespace

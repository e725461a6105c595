#include <gtest/gtest.h>

#include <string>

#include "Latin1.h"

namespace {

TEST(Latin1Test, EachByteBecomesTheCodePointOfItsNumber) {
  const struct {
    const char* name;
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
    EXPECT_EQ(Latin1ToUtf8(c.latin1), c.utf8);
  }
}

}  // namespace

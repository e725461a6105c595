#include <gtest/gtest.h>

#include <string>

#include "handoff/NthField.h"

namespace {

struct HandOffCase {
  const char* name;
  std::string text;
  std::string watched;
  std::string target;
};

// The hand-off text splits into the watched PID text (field 1) and the
// target PID text (field 2), taken exactly as they stand.
TEST(NthFieldTest, SplitsTheHandOffText) {
  const HandOffCase cases[] = {
      {"both", "123,456", "123", "456"},
      {"watched only", "123", "123", ""},
      {"empty text", "", "", ""},
      {"leading comma", ",456", "", "456"},
      {"third field ignored", "123,456,789", "123", "456"},
      {"blanks kept", " 123 , 456", " 123 ", " 456"},
      {"trailing LF kept", "123,456\n", "123", "456\n"},
      {"trailing CR LF kept", "123,456\r\n", "123", "456\r\n"},
      {"trailing CR kept", "123,456\r", "123", "456\r"},
      {"adjacent commas", "123,,456", "123", ""},
      {"only commas", ",,", "", ""},
      {"no comma", "123 456", "123 456", ""},
      {"multi-byte text", "\xC3\xA9\xE2\x82\xAC,\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC",
       "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NthField(c.text, ",", 1), c.watched);
    EXPECT_EQ(NthField(c.text, ",", 2), c.target);
  }
}

TEST(NthFieldTest, FieldsOutsideTheTextAreEmpty) {
  EXPECT_EQ(NthField("a,b,c", ",", 3), "c");
  EXPECT_EQ(NthField("a,b,c", ",", 4), "");
  EXPECT_EQ(NthField("a,b,c", ",", 0), "");
  EXPECT_EQ(NthField("a,b,c", ",", -1), "");
  // The separator is matched whole. Splitting at each single colon would make field 2 the empty
  // text between the two, not "b".
  EXPECT_EQ(NthField("a::b", "::", 2), "b");
  // An empty separator splits nothing, so the whole text is field 1 and there is no field 2.
  EXPECT_EQ(NthField("a,b", "", 1), "a,b");
  EXPECT_EQ(NthField("a,b", "", 2), "");
}

}  // namespace

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>

#include "framework/system/SystemLog.h"
#include "supervision/UndoneJob.h"

namespace {

// The datagram as syslog(3) would send it: the priority of the user
// facility, a timestamp, the identifier and our PID, then the text, one
// line whatever bytes the PID texts hold.
TEST(SystemLogDatagramTest, IsOneLineOfTheClassicFormatWhateverThePairHolds) {
  const struct {
    const char* name;
    SystemLog::Level level;
    std::string text;
    std::string written;
  } cases[] = {
      {"a plain pair, an error", SystemLog::Level::kError, UndoneJobLine("100", "200", 77, "refused"),
       "status 77: refused; pair 100,200"},
      {"the guard's notice, no status", SystemLog::Level::kNotice,
       UndoneJobLine("100", "200", std::nullopt, "taking over"), "taking over; pair 100,200"},
      {"a PID text past 64 bytes, by its first 64 and its length", SystemLog::Level::kError,
       UndoneJobLine(std::string(65, '1'), "2", 77, "refused"),
       "status 77: refused; pair " + std::string(64, '1') + "...(65 bytes),2"},
      {"a notice", SystemLog::Level::kNotice, "taking over", "taking over"},
      {"a line end and a carriage return", SystemLog::Level::kError, "1\n2\r3", "1\\0122\\0153"},
      {"a backslash, so that an escape cannot be forged", SystemLog::Level::kError, "a\\012", "a\\134012"},
      {"NUL, DEL and bytes above ASCII", SystemLog::Level::kError, std::string("\0\x7f\xc3\xa9", 4),
       "\\000\\177\\303\\251"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string datagram = SystemLog::Datagram(c.level, "pollwatch", c.text);
    const std::string priority = c.level == SystemLog::Level::kError ? "<11>" : "<13>";
    const std::regex form(priority +
                          R"([A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] pollwatch\[)" +
                          std::to_string(::getpid()) + R"(\]: )");
    std::smatch head;
    ASSERT_TRUE(std::regex_search(datagram, head, form, std::regex_constants::match_continuous)) << datagram;
    EXPECT_EQ(datagram.substr(head.length()), c.written);
  }
}

}  // namespace

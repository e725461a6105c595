// The clipboard read that the hand-off goes through, on a real X server
// with real owners: what each owner's offer reads as, and the reads that
// must fail rather than pass for an empty clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Clipboard.h"
#include "ClipboardRead.h"
#include "Helper.h"
#include "TempDir.h"
#include "XClipboard.h"

namespace {

using std::chrono::seconds;

// As the program reads it: the same bound and cap.
std::optional<std::string> ReadClipboard() {
  return XClipboard::Read(std::chrono::steady_clock::now() + Clipboard::kReadBound, Clipboard::kReadCap).Value();
}

// xclip owning the clipboard with these bytes as this one type (and
// TARGETS); returns once the server knows it for the owner.
std::unique_ptr<ChildProcess> Own(const TempDir& dir, const std::string& type, const std::string& bytes) {
  const auto file = dir.Write("content", bytes);
  auto owner = std::make_unique<ChildProcess>(
      std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-t", type, file.string()});
  if (!WaitUntil(
          [&] {
            return RunCommand({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}).find(type) !=
                   std::string::npos;
          },
          seconds(10))) {
    throw std::runtime_error("xclip did not take the clipboard");
  }
  return owner;
}

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(i * 7 % 256);
  }
  return bytes;
}

TEST(HandOffReadTest, EachOwnersOfferReadsAsItsText) {
  std::string large = "123,456,";
  while (large.size() < 4U * 1024U * 1024U) {
    large += std::to_string(large.size()) + " ";
  }
  const struct {
    const char* name;
    const char* type;
    std::string offered;
    std::string read;
  } cases[] = {
      {"UTF-8", "UTF8_STRING", "123,456 \xe2\x82\xac", "123,456 \xe2\x82\xac"},
      {"STRING only, read as Latin-1", "STRING", "123,caf\xe9", "123,caf\xc3\xa9"},
      {"no text type", "image/png", "\x89PNG\r\n\x1a\n", ""},
      {"4 MB, in increments", "UTF8_STRING", large, large},
      {"binary, NUL bytes and all", "UTF8_STRING", Bytes(70000), Bytes(70000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const auto owner = Own(dir, c.type, c.offered);
    const std::optional<std::string> read = ReadClipboard();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), c.read.size());
    EXPECT_TRUE(*read == c.read);
  }
}

TEST(HandOffReadTest, NoOwnerReadsAsTheEmptyText) { EXPECT_EQ(ReadClipboard(), std::string()); }

// A launcher that took the clipboard and then stopped, or a stopped
// xclip: the read gives up at its bound and says it failed.
TEST(HandOffReadTest, AnOwnerThatNeverAnswersFailsTheReadInItsBound) {
  const TempDir dir;
  const auto owner = Own(dir, "UTF8_STRING", "123,456");
  ::kill(owner->Pid(), SIGSTOP);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadClipboard(), std::nullopt);
  EXPECT_LE(std::chrono::steady_clock::now() - started, seconds(3));
  ::kill(owner->Pid(), SIGCONT);
}

TEST(HandOffReadTest, AnOwnerThatDiesInTheMiddleOfALargeTransferFailsTheRead) {
  const TempDir dir;
  ChildProcess owner(IncrQuitterArgv(dir.Path() / "ready"));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir.Path() / "ready"); }, seconds(10)));
  EXPECT_EQ(ReadClipboard(), std::nullopt);
  EXPECT_EQ(owner.WaitFor(seconds(5)), 0) << "the owner did not get as far as its one chunk";
}

}  // namespace

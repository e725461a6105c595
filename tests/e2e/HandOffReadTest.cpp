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

#include "app/App.h"
#include "framework/clipboard/Clipboard.h"
#include "framework/clipboard/ClipboardRead.h"
#include "framework/clipboard/x11/XClipboard.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Helper.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/XOwner.h"
#include "tests/support/XServer.h"

namespace {

using std::chrono::seconds;

// As the program reads it: the same bound and cap.
std::optional<std::string> ReadClipboard() {
  return XClipboard::Read(std::chrono::steady_clock::now() + Clipboard::kReadBound, Clipboard::kReadCap)
      .Value();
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
      {"STRING only, holding UTF-8 as xsel serves it", "STRING", "123,caf\xc3\xa9", "123,caf\xc3\xa9"},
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

// An owner of the tests' own, which plays what no stock owner can be made
// to do; returns once it owns the clipboard.
std::unique_ptr<ChildProcess> OwnAs(const TempDir& dir, const XOwnerPlan& plan) {
  auto owner = std::make_unique<ChildProcess>(XOwnerArgv(plan, dir.Path(), dir.Path() / "ready"));
  if (!WaitUntil([&] { return std::filesystem::exists(dir.Path() / "ready"); }, seconds(10))) {
    throw std::runtime_error("the owner did not take the clipboard");
  }
  return owner;
}

std::string Repeated(std::size_t size) {
  std::string text = "123,456,";
  text.resize(size, 'x');
  return text;
}

TEST(HandOffReadTest, OwnersOfOurOwnReadAsTheirText) {
  const std::size_t cap = Clipboard::kReadCap;
  const struct {
    const char* name;
    XOwnerPlan plan;
    std::string read;
  } cases[] = {
      // xclip answers a UTF8_STRING request with its Latin-1 bytes and
      // says so; this one refuses it, as owners of older toolkits do.
      {"UTF8_STRING refused, STRING served", {.served = {{"STRING", "123,caf\xe9"}}}, "123,caf\xc3\xa9"},
      {"UTF8_STRING before STRING", {.served = {{"STRING", "9,9"}, {"UTF8_STRING", "123,456"}}}, "123,456"},
      {"slow chunks, done within the bound",
       {.served = {{"UTF8_STRING", "123,456"}}, .incr = true, .chunk = 2, .intervalMs = 200},
       "123,456"},
      {"INCR up to the cap exactly",
       {.served = {{"UTF8_STRING", Repeated(cap)}}, .incr = true, .chunk = 256 * 1024},
       Repeated(cap)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const auto owner = OwnAs(dir, c.plan);
    const std::optional<std::string> read = ReadClipboard();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), c.read.size());
    EXPECT_TRUE(*read == c.read);
  }
}

// The hand-off's own type comes first where the owner lists it; an owner
// with text alone is read as ever. Nothing is asked of the owner but the
// list and the one type, which an owner that serves one paste allows.
// Asked for the type alone (a launcher's pollwatch), or once the owner has
// listed it, nothing but the type will do: text there may be anybody's.
TEST(HandOffReadTest, TheHandOffsTypeIsReadBeforeAnyText) {
  const std::string type = HandOff::kType;
  const auto read = [&](const ReadRequest& request) {
    return XClipboard::Read(std::chrono::steady_clock::now() + Clipboard::kReadBound, Clipboard::kReadCap,
                            request)
        .Value();
  };
  const ReadRequest preferred{.textType = type};
  const ReadRequest only{.textType = type, .textTypeOnly = true};
  const ReadRequest elsewhere{.textType = type, .textTypeOnly = true, .selection = "POLLWATCH_HANDOFF"};
  const struct {
    const char* name;
    XOwnerPlan plan;
    ReadRequest request;
    std::optional<std::string> read;  // nothing: the read fails
  } cases[] = {
      {"the type and a different text",
       {.served = {{"UTF8_STRING", "9,9"}, {type, "123,456"}}},
       preferred,
       "123,456"},
      {"the type alone", {.served = {{type, "123,456"}}}, preferred, "123,456"},
      {"the type, in increments",
       {.served = {{type, "123,456"}}, .incr = true, .chunk = 3},
       preferred,
       "123,456"},
      {"text alone", {.served = {{"UTF8_STRING", "123,456"}}}, preferred, "123,456"},
      {"Latin-1 text alone", {.served = {{"STRING", "123,caf\xe9"}}}, preferred, "123,caf\xc3\xa9"},
      {"neither", {.served = {{"image/png", "\x89PNG"}}}, preferred, ""},
      {"the type listed, then refused, beside text",
       {.served = {{"UTF8_STRING", "9,9"}}, .refused = {type}},
       preferred,
       std::nullopt},
      {"the type listed, then answered with nothing, beside text",
       {.served = {{"UTF8_STRING", "9,9"}}, .hollow = {type}},
       preferred,
       std::nullopt},
      {"the type alone asked for, and there",
       {.served = {{"UTF8_STRING", "9,9"}, {type, "123,456"}}},
       only,
       "123,456"},
      {"the type alone asked for, text there", {.served = {{"UTF8_STRING", "9,9"}}}, only, std::nullopt},
      {"the type alone asked for, from a selection of its own",
       {.served = {{type, "123,456"}}, .selection = "POLLWATCH_HANDOFF"},
       elsewhere,
       "123,456"},
      {"a selection of its own that nobody owns", {.served = {{type, "123,456"}}}, elsewhere, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const auto owner = OwnAs(dir, c.plan);
    EXPECT_EQ(read(c.request), c.read);
  }
  // Not asked for, the type is passed over for the text.
  const TempDir dir;
  const auto owner = OwnAs(dir, {.served = {{"UTF8_STRING", "9,9"}, {type, "123,456"}}});
  EXPECT_EQ(read({}), "9,9");
}

// Reads that must fail, and fail by the bound: each within it plus a
// second, however the owner behaves, and whatever it would send meanwhile.
TEST(HandOffReadTest, AnOwnerThatSendsTooMuchOrTooLongFailsTheReadInItsBound) {
  const std::size_t cap = Clipboard::kReadCap;
  const struct {
    const char* name;
    XOwnerPlan plan;
  } cases[] = {
      // Each chunk well within 2 s of the one before; the whole past the
      // read's one deadline.
      {"slow chunks that end past the bound",
       {.served = {{"UTF8_STRING", "123,456,789,0"}}, .incr = true, .chunk = 1, .intervalMs = 250}},
      {"a transfer that never ends",
       {.served = {{"UTF8_STRING", Repeated(4096)}}, .incr = true, .endless = true}},
      {"an owner that dies in the middle of a transfer",
       {.served = {{"UTF8_STRING", Repeated(64 * 1024)}},
        .incr = true,
        .total = 4U << 20U,
        .quitAfterChunks = 1}},
      {"an answer that was never written", {.served = {}, .hollow = {"UTF8_STRING"}}},
      {"one property past the cap", {.served = {{"UTF8_STRING", Repeated(cap + 1)}}}},
      {"INCR past the cap",
       {.served = {{"UTF8_STRING", Repeated(cap + 1)}}, .incr = true, .chunk = 256 * 1024}},
      {"300 MB of INCR",
       {.served = {{"UTF8_STRING", Repeated(256 * 1024)}},
        .incr = true,
        .chunk = 256 * 1024,
        .total = 300U << 20U}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const auto owner = OwnAs(dir, c.plan);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadClipboard(), std::nullopt);
    EXPECT_LE(std::chrono::steady_clock::now() - started, Clipboard::kReadBound + seconds(1));
  }
}

// A DISPLAY that names a server which cannot be had is the read failed,
// never the empty text nor another way round: a server that refuses the
// connection, and one that was stopped (a hung XWayland), which takes the
// socket and never answers the set-up.
TEST(HandOffReadTest, ADisplayThatCannotBeHadFailsTheReadInItsBound) {
  {
    const ScopedEnv nobody("DISPLAY", ":59999");
    ClipboardRead read =
        XClipboard::Read(std::chrono::steady_clock::now() + Clipboard::kReadBound, Clipboard::kReadCap);
    EXPECT_TRUE(read.HadRoad());
    EXPECT_EQ(std::move(read).Value(), std::nullopt);
  }
  const XServer stopped;
  ::kill(stopped.Pid(), SIGSTOP);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadClipboard(), std::nullopt);
  EXPECT_LE(std::chrono::steady_clock::now() - started, Clipboard::kReadBound + seconds(1));
  ::kill(stopped.Pid(), SIGCONT);
}

}  // namespace

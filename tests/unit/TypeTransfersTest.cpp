#include "framework/clipboard/wayland/TypeTransfers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "framework/system/UniqueFd.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// One type as an owner serves it: its bytes, sent after a delay; one that
// never ends keeps its pipe open, silent, until the read is over.
struct Served {
  std::string type;
  std::string bytes;
  milliseconds delay{0};
  bool ends = true;
};

// An owner that serves every type asked for at once, each from a thread
// of its own, as a toolkit that writes its transfers as they are ready.
class Owner {
 public:
  // A read that stops early closes what it still reads: the owner's write
  // fails, as an owner that ignores SIGPIPE sees it.
  explicit Owner(std::vector<Served> served)
      : served_(std::move(served)), sigpipe_(std::signal(SIGPIPE, SIG_IGN)) {}
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  Owner(Owner&&) = delete;
  Owner& operator=(Owner&&) = delete;
  ~Owner() {
    held_.clear();  // silent ones end now
    for (std::thread& writer : writers_) {
      writer.join();
    }
    (void)std::signal(SIGPIPE, sigpipe_);
  }

  TypeTransfers::Result Read(std::size_t maxBytes, milliseconds silence) {
    std::vector<std::string> types;
    for (const Served& s : served_) {
      types.push_back(s.type);
    }
    return TypeTransfers::ReceiveAll(
        types,
        [&](const std::string& type, int writeEnd) {
          for (const Served& s : served_) {
            if (s.type == type) {
              UniqueFd end(::dup(writeEnd));
              if (!s.ends) {
                held_.push_back(std::move(end));
                return;
              }
              writers_.emplace_back([&s, fd = std::move(end)] {
                std::this_thread::sleep_for(s.delay);
                std::string_view left = s.bytes;
                while (!left.empty()) {
                  const ssize_t wrote = ::write(fd.Get(), left.data(), left.size());
                  if (wrote <= 0) {
                    return;
                  }
                  left.remove_prefix(static_cast<std::size_t>(wrote));
                }
              });
            }
          }
        },
        [] { return true; }, steady_clock::now() + std::chrono::seconds(10), silence, maxBytes);
  }

 private:
  std::vector<Served> served_;
  std::vector<UniqueFd> held_;
  std::vector<std::thread> writers_;
  void (*sigpipe_)(int);
};

// The types come back in the order asked, whatever order they were sent
// in, a copy sharing its original's bytes (a large text offered as five
// text types must not be held five times, nor fail the bound for it);
// past the bound, or past an owner's silence, the read stops at the type
// that did it.
TEST(TypeTransfersTest, EveryTypeComesInTheOrderAskedWithinOneBound) {
  const std::string big(200 * 1024, 't');
  const struct {
    const char* name;
    std::vector<Served> served;
    std::size_t maxBytes;
    TypeTransfers::Outcome outcome;
    std::string stoppedAt;
    std::size_t held;  // where whole
  } cases[] = {
      {"sent in reverse, a copy finished before its original",
       {{"a", "same", milliseconds(80)}, {"b", "other", milliseconds(40)}, {"c", "same", milliseconds(0)}},
       9,
       TypeTransfers::Outcome::kWhole,
       "",
       9},
      {"five copies of a text larger than a pipe, past the bound together",
       {{"text/plain;charset=utf-8", big},
        {"UTF8_STRING", big},
        {"text/plain", big},
        {"TEXT", big},
        {"STRING", big}},
       300 * 1024,
       TypeTransfers::Outcome::kWhole,
       "",
       big.size()},
      {"two types past the bound together",
       {{"a", "1234"}, {"b", "5678"}},
       7,
       TypeTransfers::Outcome::kTooLarge,
       "b",
       0},
      {"one type alone past the bound",
       {{"a", "1"}, {"b", big}},
       1024,
       TypeTransfers::Outcome::kTooLarge,
       "b",
       0},
      {"one type never sent",
       {{"a", "1"}, {"b", "", milliseconds(0), false}, {"c", "3"}},
       1024,
       TypeTransfers::Outcome::kLate,
       "b",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Owner owner(c.served);
    const TypeTransfers::Result read = owner.Read(c.maxBytes, milliseconds(300));
    EXPECT_EQ(read.outcome, c.outcome);
    EXPECT_EQ(read.type, c.stoppedAt);
    if (c.outcome != TypeTransfers::Outcome::kWhole) {
      continue;
    }
    std::vector<std::pair<std::string, std::string>> got;
    for (const ClipboardContents::Entry& entry : read.contents) {
      got.emplace_back(entry.type, *entry.bytes);
    }
    std::vector<std::pair<std::string, std::string>> sent;
    for (const Served& s : c.served) {
      sent.emplace_back(s.type, s.bytes);
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(read.contents.HeldBytes(), c.held);
  }
}

}  // namespace

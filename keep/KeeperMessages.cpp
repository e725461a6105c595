#include "keep/KeeperMessages.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "framework/system/ReadExactly.h"
#include "framework/system/WriteAll.h"

namespace {

constexpr std::uint64_t kMostTypes = std::uint64_t{1} << 20U;
// A hand-off is a few dozen bytes.
constexpr std::uint64_t kMostHandOff = 4096;

// A length as its bytes: the socket's two ends are one machine's.
std::string Length(std::uint64_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the bytes of an integer
  return {reinterpret_cast<const char*>(&size), sizeof size};
}

bool ReadLength(int fd, std::uint64_t& size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the bytes of an integer
  return ReadExactly(fd, reinterpret_cast<char*>(&size), sizeof size);
}

// A length, then as many bytes, where it is within most.
bool ReadSized(int fd, std::string& into, std::uint64_t most) {
  std::uint64_t size = 0;
  if (!ReadLength(fd, size) || size > most) {
    return false;
  }
  std::string bytes(size, '\0');
  if (!ReadExactly(fd, bytes.data(), bytes.size())) {
    return false;
  }
  into = std::move(bytes);
  return true;
}

}  // namespace

bool KeeperMessages::Send(int fd, char word) { return WriteAll(fd, std::string_view(&word, 1)); }

bool KeeperMessages::Receive(int fd, char& word) { return ReadExactly(fd, &word, 1); }

bool KeeperMessages::SendHandOff(int fd, const std::string& handOff) {
  return WriteAll(fd, Length(handOff.size()) + handOff);
}

bool KeeperMessages::ReceiveHandOff(int fd, std::string& handOff) {
  return ReadSized(fd, handOff, kMostHandOff);
}

bool KeeperMessages::SendContent(int fd, const ClipboardContents& contents) {
  if (!WriteAll(fd, std::string(1, kContent) + Length(contents.size()))) {
    return false;
  }
  return std::ranges::all_of(contents, [fd](const ClipboardContents::Entry& entry) {
    return WriteAll(fd, Length(entry.type.size()) + entry.type + Length(entry.bytes->size())) &&
           WriteAll(fd, *entry.bytes);
  });
}

bool KeeperMessages::ReceiveContent(int fd, ClipboardContents& contents) {
  std::uint64_t count = 0;
  if (!ReadLength(fd, count) || count > kMostTypes) {
    return false;
  }
  ClipboardContents received;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::string type;
    std::string bytes;
    if (!ReadSized(fd, type, kMostBytes) || !ReadSized(fd, bytes, kMostBytes)) {
      return false;
    }
    received.Add(std::move(type), std::move(bytes));
  }
  contents = std::move(received);
  return true;
}

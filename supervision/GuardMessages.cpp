#include "supervision/GuardMessages.h"

#include <charconv>
#include <system_error>

#include "framework/system/ReadExactly.h"

namespace {

// A hand-off is 8 MiB at the most, so a PID text is too.
constexpr std::size_t kLongestText = std::size_t{8} << 20U;

bool ReadHeaderLine(int fd, std::string& line) {
  // A few dozen bytes, read one at a time so that nothing of the texts
  // after it is taken.
  constexpr std::size_t kLongestHeader = 64;
  for (char c = 0; line.size() < kLongestHeader;) {
    if (!ReadExactly(fd, &c, 1)) {
      return false;
    }
    if (c == '\n') {
      return true;
    }
    line += c;
  }
  return false;
}

}  // namespace

std::string GuardMessages::Encoded() const {
  std::string out = std::to_string(watched.size()) + ' ' + std::to_string(target.size()) + ' ' +
                    (watchedHeld ? '1' : '0') + ' ' + (targetHeld ? '1' : '0') + '\n';
  return out + watched + target;
}

bool GuardMessages::ReadFrom(int fd) {
  std::string header;
  if (!ReadHeaderLine(fd, header)) {
    return false;
  }
  std::size_t watchedSize = 0;
  std::size_t targetSize = 0;
  const char* at = header.data();
  const char* const end = header.data() + header.size();
  const auto size = [&](std::size_t& into) {
    const auto [next, failed] = std::from_chars(at, end, into);
    at = next;
    return failed == std::errc{} && into <= kLongestText;
  };
  const auto skip = [&](char c) { return at != end && *at++ == c; };
  const auto flag = [&](bool& into) {
    if (at == end || (*at != '0' && *at != '1')) {
      return false;
    }
    into = *at++ == '1';
    return true;
  };
  bool watchedFlag = false;
  bool targetFlag = false;
  if (!(size(watchedSize) && skip(' ') && size(targetSize) && skip(' ') && flag(watchedFlag) && skip(' ') &&
        flag(targetFlag) && at == end)) {
    return false;
  }
  watched.assign(watchedSize, '\0');
  target.assign(targetSize, '\0');
  if (!ReadExactly(fd, watched.data(), watchedSize) || !ReadExactly(fd, target.data(), targetSize)) {
    return false;
  }
  watchedHeld = watchedFlag;
  targetHeld = targetFlag;
  return true;
}

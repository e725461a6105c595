#include "process/TextRoutines.h"

#include <cstddef>
#include <limits>

namespace {

constexpr bool IsContinuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// Bytes taken by the character that starts at text[at]: a well-formed
// sequence as a whole, anything else one byte at a time.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if ((lead & 0xE0U) == 0xC0U) {
    length = 2;
  } else if ((lead & 0xF0U) == 0xE0U) {
    length = 3;
  } else if ((lead & 0xF8U) == 0xF0U) {
    length = 4;
  }
  if (at + length > text.size()) {
    return 1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[at + i]))) {
      return 1;
    }
  }
  return length;
}

}  // namespace

std::string_view StripLeadingSpaces(std::string_view text) {
  // A space byte is never part of a longer UTF-8 sequence, so trimming bytes
  // here is trimming characters.
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::int32_t Pos(std::string_view find, std::string_view text) {
  if (find.empty()) {
    return 0;
  }
  std::int64_t position = 1;
  for (std::size_t at = 0; at < text.size(); at += CharacterLength(text, at), ++position) {
    if (text.substr(at, find.size()) == find) {
      return position > std::numeric_limits<std::int32_t>::max() ? 0 : static_cast<std::int32_t>(position);
    }
  }
  return 0;
}

/*
 * Turns Latin-1 or unlabelled bytes into UTF-8; a strict check picks the path for unlabelled ones,
 * and the Latin-1 conversion takes any byte, so neither reports an error.
 */
#include "framework/clipboard/Latin1.h"

#include <cstddef>

std::string Latin1ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80U) {
      text += c;
    } else {
      // Two bytes carry the top two and low six bits: 0xE9 becomes 0xC3 0xA9.
      text += static_cast<char>(0xC0U | (byte >> 6U));
      text += static_cast<char>(0x80U | (byte & 0x3FU));
    }
  }
  return text;
}

namespace {

// Well-formed as the Unicode standard has it: no overlong form, no
// surrogate, nothing past U+10FFFF, no sequence cut short.
bool WellFormedUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    // These bounds hold for the second byte only, narrowed below for leads 0xE0, 0xED, 0xF0 and
    // 0xF4; later bytes take the full 0x80 to 0xBF.
    unsigned char low = 0x80U;
    unsigned char high = 0xBFU;
    if (lead < 0x80U) {
      length = 1;
    } else if (lead >= 0xC2U && lead <= 0xDFU) {
      length = 2;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
      length = 3;
      low = lead == 0xE0U ? 0xA0U : 0x80U;
      high = lead == 0xEDU ? 0x9FU : 0xBFU;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
      length = 4;
      low = lead == 0xF0U ? 0x90U : 0x80U;
      high = lead == 0xF4U ? 0x8FU : 0xBFU;
    } else {
      return false;
    }
    // Must precede the loop, which reads up to at + length - 1.
    if (at + length > bytes.size()) {
      return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      if (next < (i == 1 ? low : 0x80U) || next > (i == 1 ? high : 0xBFU)) {
        return false;
      }
    }
    at += length;
  }
  return true;
}

}  // namespace

std::string UnlabelledTextToUtf8(std::string_view bytes) {
  return WellFormedUtf8(bytes) ? std::string(bytes) : Latin1ToUtf8(bytes);
}

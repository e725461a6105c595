#pragma once

#include <cstdint>
#include <string_view>

// Text routines of the listing scan. Texts are UTF-8 and positions count
// characters, not bytes.

// The text without the space characters (U+0020) at either end. Tabs, CR,
// LF and every other character stay. The result views the argument.
[[nodiscard]] std::string_view StripLeadingSpaces(std::string_view text);

// The 1-based character position of the first occurrence of find in text,
// or 0 when it does not occur (the empty text is never found). Bytes that
// are not valid UTF-8 count as one character each.
[[nodiscard]] std::int32_t Pos(std::string_view find, std::string_view text);

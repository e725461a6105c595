#pragma once

#include <string>
#include <string_view>

// Latin-1 bytes (the X11 type STRING) as UTF-8: each byte is the code point
// of the same number.
[[nodiscard]] std::string Latin1ToUtf8(std::string_view bytes);

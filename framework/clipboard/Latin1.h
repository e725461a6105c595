#pragma once

#include <string>
#include <string_view>

// Latin-1 bytes (the X11 type STRING) as UTF-8: each byte is the code point
// of the same number.
[[nodiscard]] std::string Latin1ToUtf8(std::string_view bytes);

// Text whose encoding nobody stated (the bare "text/plain", or X11's TEXT
// as a bridge passes it on, where the owner may have chosen Latin-1), or
// stated by an owner that says STRING of all it holds: taken
// as it stands when it is well-formed UTF-8, which Latin-1 text outside
// ASCII almost never is, and read as Latin-1 otherwise.
[[nodiscard]] std::string UnlabelledTextToUtf8(std::string_view bytes);

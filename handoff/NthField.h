#pragma once

#include <string>
#include <string_view>

// Field n (1-based) of text split at every separator, taken as it stands:
// nothing trimmed or checked. A field past the last is the empty text, and
// so is any field for n < 1. An empty separator leaves the text one field.
[[nodiscard]] std::string NthField(std::string_view text, std::string_view separator, int n);

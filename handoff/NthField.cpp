#include "handoff/NthField.h"

#include <cstddef>

std::string NthField(std::string_view text, std::string_view separator, int n) {
  if (n < 1) {
    return {};
  }
  if (separator.empty()) {
    return n == 1 ? std::string(text) : std::string();
  }
  for (int field = 1; field < n; ++field) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) {
      return {};
    }
    text.remove_prefix(at + separator.size());
  }
  return std::string(text.substr(0, text.find(separator)));
}

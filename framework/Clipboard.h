#pragma once

#include <string>

// The system clipboard, read only.
class Clipboard {
 public:
  // The clipboard's text as UTF-8; the empty text when it holds none.
  // Reading leaves the clipboard as it was.
  [[nodiscard]] std::string Text() const;
};

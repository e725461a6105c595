#pragma once

#include <optional>
#include <string>

// The system clipboard, read only.
class Clipboard {
 public:
  // The clipboard's text as UTF-8: the empty text when it holds none, and
  // nothing when it could not be read (its owner did not answer within
  // about two seconds, the transfer broke, or the session serves its
  // clipboard to the focused client only). Reading leaves the clipboard as
  // it was, and asks its owner for as little as it can: one conversion
  // where the owner offers UTF-8.
  [[nodiscard]] std::optional<std::string> Text() const;
};

#pragma once

#include <optional>
#include <string>
#include <utility>

// What one way of reading the clipboard gave: the text (empty when nothing
// is selected or the selection holds no text), a read that failed (the
// owner did not answer in time, or the transfer broke), or no such way here
// at all (no such display, or it offers no means to read unfocused), so
// that the next way is tried.
class ClipboardRead {
 public:
  static ClipboardRead Text(std::string text) { return ClipboardRead(std::move(text)); }
  static ClipboardRead Failed() { return ClipboardRead(std::nullopt); }
  static ClipboardRead NoRoad() {
    ClipboardRead none(std::nullopt);
    none.road_ = false;
    return none;
  }

  // Whether this way of reading was there at all.
  [[nodiscard]] bool HadRoad() const { return road_; }
  // The text, or nothing for a read that failed.
  [[nodiscard]] std::optional<std::string> Value() && { return std::move(text_); }

 private:
  explicit ClipboardRead(std::optional<std::string> text) : text_(std::move(text)) {}

  std::optional<std::string> text_;
  bool road_ = true;
};

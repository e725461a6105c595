#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A clipboard's whole content: each type it offers (a MIME type) with its
// bytes, as they stand, in the order offered. Types whose bytes are the
// same (an owner offers one text as five text types) share one copy: a
// large text held for giving back costs its size once.
class ClipboardContents {
 public:
  struct Entry {
    std::string type;
    std::shared_ptr<const std::string> bytes;
  };

  ClipboardContents() = default;
  ClipboardContents(std::initializer_list<std::pair<std::string, std::string>> entries);

  void Add(std::string type, std::string bytes);

  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] auto begin() const { return entries_.begin(); }
  [[nodiscard]] auto end() const { return entries_.end(); }
  [[nodiscard]] bool Offers(std::string_view type) const;
  // The bytes of one copy each, however many types share them.
  [[nodiscard]] std::size_t HeldBytes() const;

 private:
  std::vector<Entry> entries_;
};

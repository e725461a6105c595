/*
 * Keeps typed entries in the order added, with entries of equal bytes sharing one immutable
 * buffer; Add sets up that sharing by comparing contents, and HeldBytes relies on it by comparing
 * pointers.
 */
#include "framework/clipboard/ClipboardContents.h"

#include <algorithm>

ClipboardContents::ClipboardContents(std::initializer_list<std::pair<std::string, std::string>> entries) {
  for (const auto& [type, bytes] : entries) {
    Add(type, bytes);
  }
}

void ClipboardContents::Add(std::string type, std::string bytes) {
  const auto same = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return *entry.bytes == bytes; });
  // A type added twice gets a second entry; nothing is replaced.
  entries_.push_back({std::move(type), same != entries_.end()
                                           ? same->bytes
                                           : std::make_shared<const std::string>(std::move(bytes))});
}

bool ClipboardContents::Offers(std::string_view type) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& entry) { return entry.type == type; });
}

std::size_t ClipboardContents::HeldBytes() const {
  std::size_t held = 0;
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
    // Counts a buffer only at its first entry: 10 bytes under three types add 10, 0 and 0.
    const bool first =
        std::none_of(entries_.begin(), entry, [&](const Entry& e) { return e.bytes == entry->bytes; });
    held += first ? entry->bytes->size() : 0;
  }
  return held;
}

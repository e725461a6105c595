/*
 * Tells a copy of this launch's hand-off from other clipboard content, by type first and then by
 * exact bytes.
 */
#include "HandOffCopy.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "HandOff.h"
#include "ReadRequest.h"
#include "WaylandClipboard.h"

bool ClipboardHoldsHandOffOf(const std::string& pair) {
  // One two-second bound covers both the listing and the read.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  const std::optional<std::vector<std::string>> types = WaylandClipboard::Types(deadline);
  if (!types || std::find(types->begin(), types->end(), HandOff::kType) == types->end()) {
    return false;
  }
  const ReadRequest handOff{.textType = HandOff::kType, .textTypeOnly = true, .selection = "CLIPBOARD"};
  // One byte beyond the pair is allowed for, so that "12,345" does not match a longer "12,3456".
  return WaylandClipboard::Read(deadline, pair.size() + 1, handOff).Value() == pair;
}

#include "framework/clipboard/x11/XRequestor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// In 32-bit units, as GetProperty counts: 16 MiB a reply.
constexpr std::uint32_t kChunkWords = 4U * 1024U * 1024U;

}  // namespace

XRequestor::XRequestor(XDisplay& display, xcb_atom_t property, std::size_t maxBytes)
    // Property changes are how an INCR transfer paces itself.
    : display_(display), window_(display.CreateWindow()), property_(property), maxBytes_(maxBytes) {}

XRequestor::~XRequestor() {
  xcb_destroy_window(display_.Get(), window_);
  xcb_flush(display_.Get());
}

XRequestor::Conversion XRequestor::Convert(xcb_atom_t selection, xcb_atom_t target) {
  xcb_convert_selection(display_.Get(), window_, selection, target, property_, XCB_CURRENT_TIME);
  const auto notified = display_.NextEvent([&](const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7FU) != XCB_SELECTION_NOTIFY) {
      return false;
    }
    const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
    return notify.requestor == window_ && notify.selection == selection && notify.target == target;
  });
  if (!notified) {
    return {Conversion::Kind::kFailed, {}};
  }
  if (reinterpret_cast<const xcb_selection_notify_event_t*>(notified.get())->property == XCB_NONE) {
    return {Conversion::Kind::kRefused, {}};
  }
  xcb_atom_t type = XCB_NONE;
  std::optional<std::string> data = TakeProperty(type);
  if (data && type == display_.Atoms().incr) {
    // Deleting the INCR property, as TakeProperty did, starts the transfer.
    data = TakeIncrementally(type);
  } else if (type == XCB_NONE) {
    data.reset();  // told the answer was there, and it was not
  }
  if (!data) {
    return {Conversion::Kind::kFailed, {}};
  }
  return {Conversion::Kind::kData, *std::move(data), type};
}

std::optional<std::string> XRequestor::TakeProperty(xcb_atom_t& type) {
  // Asks for no more than one word past the size it may take, so that no
  // reply is larger than what would be kept.
  const auto words = static_cast<std::uint32_t>(std::min<std::size_t>(kChunkWords, maxBytes_ / 4 + 1));
  std::string value;
  for (std::uint32_t offset = 0;;) {
    const auto reply = display_.Reply<xcb_get_property_reply_t>(
        xcb_get_property(display_.Get(), 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, words)
            .sequence);
    if (!reply) {
      return std::nullopt;
    }
    type = reply->type;
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    if (value.size() + length + reply->bytes_after > maxBytes_) {
      return std::nullopt;
    }
    value.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    if (reply->bytes_after == 0) {
      return value;
    }
    offset += words;
  }
}

std::optional<std::string> XRequestor::TakeIncrementally(xcb_atom_t& type) {
  std::string value;
  for (;;) {
    const auto written = display_.NextEvent([&](const xcb_generic_event_t& event) {
      if ((event.response_type & 0x7FU) != XCB_PROPERTY_NOTIFY) {
        return false;
      }
      const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      return change.window == window_ && change.atom == property_ && change.state == XCB_PROPERTY_NEW_VALUE;
    });
    if (!written) {
      return std::nullopt;  // the owner stopped, or went, before the last chunk
    }
    const std::optional<std::string> chunk = TakeProperty(type);
    if (!chunk || type == XCB_NONE) {
      return std::nullopt;
    }
    if (chunk->empty()) {
      return value;  // the owner's mark of the end
    }
    if (value.size() + chunk->size() > maxBytes_) {
      return std::nullopt;
    }
    value += *chunk;
  }
}

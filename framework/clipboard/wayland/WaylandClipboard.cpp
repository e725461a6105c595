#include "WaylandClipboard.h"

#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DataControl.h"
#include "DataControlDevice.h"
#include "Latin1.h"
#include "OpenPipe.h"
#include "PollUntil.h"
#include "ReadToEnd.h"
#include "UniqueFd.h"
#include "WaylandDisplay.h"

namespace {

// Text types, most wanted first, with the encoding each comes in.
enum class Encoding { kUtf8, kLatin1, kUnlabelled };
struct TextType {
  std::string_view name;
  Encoding encoding;
};
constexpr std::array<TextType, 5> kTextTypes = {{
    {"text/plain;charset=utf-8", Encoding::kUtf8},
    {"UTF8_STRING", Encoding::kUtf8},
    // No charset: XWayland passes an X owner's TEXT on as this, which the
    // owner may have answered in Latin-1.
    {"text/plain", Encoding::kUnlabelled},
    {"TEXT", Encoding::kUnlabelled},
    {"STRING", Encoding::kLatin1},
}};

std::string AsUtf8(std::string bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::kLatin1:
      return Latin1ToUtf8(bytes);
    case Encoding::kUnlabelled:
      return UnlabelledTextToUtf8(bytes);
    case Encoding::kUtf8:
      break;
  }
  return bytes;
}

// The selection of one seat, read through a device of our own for as long
// as a read takes.
template <class R>
class SelectionRead {
 public:
  using Offered = typename DataControlDevice<R>::Offered;

  SelectionRead(typename R::Manager* manager, wl_seat* seat) : device_(manager, seat) {}

  // The compositor announces the current selection as soon as the device
  // exists, so one round trip settles it: a selection event with an offer,
  // one with none, or (KWin, while nothing is selected) no event at all,
  // which says the same. One receive, of one type: an owner that serves a
  // single paste is not used up by anything else.
  // The preferred type, where the offer has it, comes before any text.
  ClipboardRead Text(WaylandDisplay& display, std::size_t maxBytes, const ReadRequest& request) {
    const std::string& preferred = request.textType;
    if (!display.RoundTrip() || device_.Finished()) {
      return ClipboardRead::Failed();
    }
    if (request.textTypeOnly) {
      return AwaitPreferred(display, maxBytes, preferred);
    }
    const Offered* selected = device_.Selection();
    if (selected == nullptr) {
      return ClipboardRead::Text({});  // nothing selected
    }
    const TextType preferredType{preferred, Encoding::kUtf8};
    const bool offered = selected->Offers(preferred);
    const TextType* type = offered ? &preferredType : ChooseType(selected->types);
    if (type == nullptr) {
      return ClipboardRead::Text({});  // a selection, but no text in it
    }
    std::optional<std::string> bytes = Receive(display, *selected, type->name, maxBytes);
    if (!bytes || (offered && bytes->empty())) {
      return ClipboardRead::Failed();
    }
    return ClipboardRead::Text(AsUtf8(std::move(*bytes), type->encoding));
  }

  // The preferred type alone, from the first selection that offers it and
  // sends it, by the deadline: whoever hands it over may have the
  // selection taken from it for a moment (a clipboard manager serving its
  // own item again), and takes it back.
  ClipboardRead AwaitPreferred(WaylandDisplay& display, std::size_t maxBytes, const std::string& preferred) {
    for (;;) {
      if (const Offered* selected = device_.Selection(); selected != nullptr && selected->Offers(preferred)) {
        std::optional<std::string> bytes = Receive(display, *selected, preferred, maxBytes);
        if (!bytes) {
          return ClipboardRead::Failed();
        }
        if (!bytes->empty()) {
          return ClipboardRead::Text(std::move(*bytes));
        }
        // Sent nothing: its source had gone. The next selection may do.
      }
      const auto* seen = device_.SelectionId();
      if (!display.DispatchUntil([&] { return device_.SelectionId() != seen || device_.Finished(); }) ||
          device_.Finished()) {
        return ClipboardRead::Failed();
      }
    }
  }

  // Every type the selection offers, within maxBytes in all.
  std::optional<ClipboardContents> All(WaylandDisplay& display, std::size_t maxBytes) {
    if (!display.RoundTrip() || device_.Finished()) {
      return std::nullopt;
    }
    ClipboardContents contents;
    const Offered* selected = device_.Selection();
    if (selected == nullptr) {
      return contents;
    }
    std::size_t largest = 0;
    for (const std::string& type : selected->types) {
      // New bytes within what is left, or a copy of bytes held already,
      // which costs nothing more once shared.
      const std::size_t held = contents.HeldBytes();
      std::optional<std::string> bytes =
          Receive(display, *selected, type, std::max(maxBytes - held, largest));
      if (!bytes) {
        return std::nullopt;
      }
      largest = std::max(largest, bytes->size());
      contents.Add(type, std::move(*bytes));
      if (contents.HeldBytes() > maxBytes) {
        return std::nullopt;
      }
    }
    return contents;
  }

 private:
  // One type's bytes, through a pipe of our own, by the display's deadline;
  // nothing when the transfer broke, ran late or ran past maxBytes.
  static std::optional<std::string> Receive(WaylandDisplay& display, const Offered& offered,
                                            std::string_view type, std::size_t maxBytes) {
    UniqueFd readEnd;
    UniqueFd writeEnd;
    if (!OpenPipe(readEnd, writeEnd)) {
      return std::nullopt;
    }
    R::Receive(offered.offer, std::string(type).c_str(), writeEnd.Get());
    // libwayland sends a copy of the descriptor; ours would keep EOF away.
    if (!display.Flush()) {
      return std::nullopt;
    }
    writeEnd.Reset();
    std::string bytes;
    const Deadline deadline = display.GivesUpAt();
    if (!ReadToEnd(
            readEnd.Get(), bytes, [&] { return PollUntil(readEnd.Get(), POLLIN, deadline); }, maxBytes)) {
      return std::nullopt;
    }
    return bytes;
  }

  static const TextType* ChooseType(const std::vector<std::string>& types) {
    for (const TextType& wanted : kTextTypes) {
      if (std::find(types.begin(), types.end(), wanted.name) != types.end()) {
        return &wanted;
      }
    }
    return nullptr;
  }

  DataControlDevice<R> device_;
};

}  // namespace

ClipboardRead WaylandClipboard::Read(Deadline deadline, std::size_t maxBytes, const ReadRequest& request) {
  if (request.selection != "CLIPBOARD") {
    return ClipboardRead::NoRoute();
  }
  DataControlSession::Status status = DataControlSession::Status::kNoRoute;
  const std::unique_ptr<DataControlSession> session = DataControlSession::Open(deadline, status);
  if (!session) {
    return status == DataControlSession::Status::kNoRoute ? ClipboardRead::NoRoute()
                                                          : ClipboardRead::Failed();
  }
  return session->WithManager([&]<class R>(typename R::Manager* manager) {
    SelectionRead<R> read(manager, session->Seat());
    return read.Text(session->Display(), maxBytes, request);
  });
}

std::optional<ClipboardContents> WaylandClipboard::ReadAll(Deadline deadline, std::size_t maxBytes) {
  DataControlSession::Status status = DataControlSession::Status::kNoRoute;
  const std::unique_ptr<DataControlSession> session = DataControlSession::Open(deadline, status);
  if (!session) {
    return std::nullopt;
  }
  return session->WithManager([&]<class R>(typename R::Manager* manager) {
    SelectionRead<R> read(manager, session->Seat());
    return read.All(session->Display(), maxBytes);
  });
}

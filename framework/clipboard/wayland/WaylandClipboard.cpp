#include "framework/clipboard/wayland/WaylandClipboard.h"

#include <wayland-client.h>

#include <algorithm>
#include <array>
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

#include "framework/clipboard/Latin1.h"
#include "framework/clipboard/wayland/DataControl.h"
#include "framework/clipboard/wayland/DataControlDevice.h"
#include "framework/clipboard/wayland/TypeTransfers.h"
#include "framework/clipboard/wayland/WaylandDisplay.h"

namespace {

// Text types, most wanted first, with the encoding each comes in.
enum class Encoding { kUtf8, kUnlabelled };
struct TextType {
  std::string_view name;
  Encoding encoding;
};
constexpr std::array<TextType, 5> kTextTypes = {{
    {"text/plain;charset=utf-8", Encoding::kUtf8},
    {"UTF8_STRING", Encoding::kUtf8},
    // No charset: XWayland passes an X owner's TEXT on as this, which the
    // owner may have answered in Latin-1. STRING is Latin-1 by its
    // definition, but an X owner with no UTF-8 of its own (xsel) serves
    // UTF-8 under it.
    {"text/plain", Encoding::kUnlabelled},
    {"TEXT", Encoding::kUnlabelled},
    {"STRING", Encoding::kUnlabelled},
}};

std::string AsUtf8(std::string bytes, Encoding encoding) {
  switch (encoding) {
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

  // Every type the selection offers, within maxBytes in all, as one
  // owner sent them: a selection replaced meanwhile is read again, as the
  // newest; one whose owner went away leaves the types it sent.
  WholeClipboard All(WaylandDisplay& display, Deadline deadline, std::chrono::milliseconds eachType,
                     std::size_t maxBytes) {
    // A connection the system refused a buffer or memory is its refusal.
    const auto broken = [&] {
      return display.Refused() ? WholeClipboard::Outcome::kRefused : WholeClipboard::Outcome::kFailed;
    };
    if (!display.RoundTrip() || device_.Finished()) {
      return {broken(), {}, {}};
    }
    for (;;) {
      const Offered* selected = device_.Selection();
      if (selected == nullptr) {
        return {WholeClipboard::Outcome::kRead, {}, {}};
      }
      const auto* read = device_.SelectionId();
      // Every type asked for at once: an owner that renders each as it is
      // asked (an office suite, a drawing program) costs its slowest type,
      // not all of them in turn.
      display.SetDeadline(deadline);
      TypeTransfers::Result received = TypeTransfers::ReceiveAll(
          selected->types,
          [&](const std::string& type, int writeEnd) { R::Receive(selected->offer, type.c_str(), writeEnd); },
          [&] { return display.Flush(); }, deadline, eachType, maxBytes);
      if (received.outcome != TypeTransfers::Outcome::kWhole) {
        if (Replaced(display, read)) {
          continue;  // the owner went on the way: its successor is read instead
        }
        return {received.outcome == TypeTransfers::Outcome::kTooLarge  ? WholeClipboard::Outcome::kTooLarge
                : received.outcome == TypeTransfers::Outcome::kLate    ? WholeClipboard::Outcome::kNoAnswer
                : received.outcome == TypeTransfers::Outcome::kRefused ? WholeClipboard::Outcome::kRefused
                                                                       : broken(),
                {},
                received.type};
      }
      WholeClipboard whole{WholeClipboard::Outcome::kRead, std::move(received.contents), {}};
      display.SetDeadline(deadline);
      if (!display.RoundTrip() || device_.Finished()) {
        return {broken(), {}, {}};
      }
      if (device_.SelectionId() == read) {
        return whole;
      }
      if (device_.Selection() == nullptr) {
        // Its owner went away while it was read (one that serves a single
        // paste does): what it sent stands, but a type it was no longer
        // there to send came back empty, and is no content of its.
        WholeClipboard sent{WholeClipboard::Outcome::kRead, {}, {}};
        for (const ClipboardContents::Entry& entry : whole.contents) {
          if (!entry.bytes->empty()) {
            sent.contents.Add(entry.type, *entry.bytes);
          }
        }
        return sent;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return {WholeClipboard::Outcome::kNoAnswer, {}, {}};
      }
    }
  }

  // The types the selection offers; none when nothing is selected.
  std::optional<std::vector<std::string>> Types(WaylandDisplay& display) {
    if (!display.RoundTrip() || device_.Finished()) {
      return std::nullopt;
    }
    const Offered* selected = device_.Selection();
    return selected != nullptr ? selected->types : std::vector<std::string>{};
  }

 private:
  // One type's bytes as Text wants them, within the display's deadline as
  // it stands: nothing when the transfer broke, ran late or ran past
  // maxBytes.
  static std::optional<std::string> Receive(WaylandDisplay& display, const Offered& offered,
                                            std::string_view type, std::size_t maxBytes) {
    Made<std::string, TypeTransfers::Outcome> received = TypeTransfers::ReceiveOne(
        std::string(type),
        [&](const std::string& asked, int writeEnd) { R::Receive(offered.offer, asked.c_str(), writeEnd); },
        [&] { return display.Flush(); }, display.GivesUpAt(), maxBytes);
    if (!received) {
      return std::nullopt;
    }
    return std::move(*received);
  }

  // Whether the selection read is no longer the seat's, once the
  // compositor has said all it has to say.
  bool Replaced(WaylandDisplay& display, const typename R::Offer* read) {
    return display.RoundTrip() && !device_.Finished() && device_.SelectionId() != read;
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
    return ClipboardRead::NoRoad();
  }
  Made<std::unique_ptr<DataControlSession>, NotReached> session = DataControlSession::Open(deadline);
  if (!session) {
    return session.WhyNot() == NotReached::kNoRoad ? ClipboardRead::NoRoad() : ClipboardRead::Failed();
  }
  return (*session)->WithManager([&]<class R>(typename R::Manager* manager) {
    SelectionRead<R> read(manager, (*session)->Seat());
    return read.Text((*session)->Display(), maxBytes, request);
  });
}

WholeClipboard WaylandClipboard::ReadAll(Deadline deadline, std::chrono::milliseconds eachType,
                                         std::size_t maxBytes) {
  Made<std::unique_ptr<DataControlSession>, NotReached> session =
      DataControlSession::Open(std::min(deadline, std::chrono::steady_clock::now() + eachType));
  if (!session) {
    return {session.WhyNot() == NotReached::kRefused ? WholeClipboard::Outcome::kRefused
                                                     : WholeClipboard::Outcome::kFailed,
            {},
            {}};
  }
  return (*session)->WithManager([&]<class R>(typename R::Manager* manager) {
    SelectionRead<R> read(manager, (*session)->Seat());
    return read.All((*session)->Display(), deadline, eachType, maxBytes);
  });
}

std::optional<std::vector<std::string>> WaylandClipboard::Types(Deadline deadline) {
  Made<std::unique_ptr<DataControlSession>, NotReached> session = DataControlSession::Open(deadline);
  if (!session) {
    return std::nullopt;
  }
  return (*session)->WithManager([&]<class R>(typename R::Manager* manager) {
    SelectionRead<R> read(manager, (*session)->Seat());
    return read.Types((*session)->Display());
  });
}

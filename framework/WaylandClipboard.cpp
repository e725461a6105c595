#include "WaylandClipboard.h"

#include <fcntl.h>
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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Latin1.h"
#include "PollUntil.h"
#include "ReadToEnd.h"
#include "UniqueFd.h"
#include "WaylandDisplay.h"
#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

// The two protocols are message for message the same; a route binds the
// one reading routine below to the generated calls of one of them.
// NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
#define DATA_CONTROL_ROUTE(Route, prefix)                                                                  \
  struct Route {                                                                                           \
    using Manager = prefix##_manager_v1;                                                                   \
    using Device = prefix##_device_v1;                                                                     \
    using Offer = prefix##_offer_v1;                                                                       \
    using DeviceListener = prefix##_device_v1_listener;                                                    \
    using OfferListener = prefix##_offer_v1_listener;                                                      \
    static const wl_interface* ManagerInterface() { return &prefix##_manager_v1_interface; }               \
    static Device* GetDevice(Manager* m, wl_seat* s) { return prefix##_manager_v1_get_data_device(m, s); } \
    static void Destroy(Manager* m) { prefix##_manager_v1_destroy(m); }                                    \
    static void Destroy(Device* d) { prefix##_device_v1_destroy(d); }                                      \
    static void Destroy(Offer* o) { prefix##_offer_v1_destroy(o); }                                        \
    static void Listen(Device* d, const DeviceListener* l, void* data) {                                   \
      prefix##_device_v1_add_listener(d, l, data);                                                         \
    }                                                                                                      \
    static void Listen(Offer* o, const OfferListener* l, void* data) {                                     \
      prefix##_offer_v1_add_listener(o, l, data);                                                          \
    }                                                                                                      \
    static void Receive(Offer* o, const char* type, int fd) { prefix##_offer_v1_receive(o, type, fd); }    \
  };
DATA_CONTROL_ROUTE(ExtRoute, ext_data_control)
DATA_CONTROL_ROUTE(WlrRoute, zwlr_data_control)
#undef DATA_CONTROL_ROUTE
// NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)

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

// What the registry announced that a read needs: the names to bind.
struct Globals {
  std::uint32_t extManager = 0;
  std::uint32_t wlrManager = 0;
  struct Seat {
    std::uint32_t name;
    std::uint32_t version;
  };
  std::vector<Seat> seats;
};

void OnGlobal(void* data, wl_registry* /*registry*/, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  auto& globals = *static_cast<Globals*>(data);
  const std::string_view announced = interface;
  if (announced == ext_data_control_manager_v1_interface.name) {
    globals.extManager = name;
  } else if (announced == zwlr_data_control_manager_v1_interface.name) {
    globals.wlrManager = name;
  } else if (announced == wl_seat_interface.name) {
    globals.seats.push_back({name, version});
  }
}

void OnGlobalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

template <class T, void (*Destroy)(T*)>
struct Destroyer {
  void operator()(T* proxy) const { Destroy(proxy); }
};
template <class T, void (*Destroy)(T*)>
using Owned = std::unique_ptr<T, Destroyer<T, Destroy>>;

void DestroySeat(wl_seat* seat) { wl_seat_destroy(seat); }
void DestroyRegistry(wl_registry* registry) { wl_registry_destroy(registry); }
using OwnedSeat = Owned<wl_seat, &DestroySeat>;

// A seat, and the name it gives itself (from version 2 on).
struct NamedSeat {
  OwnedSeat seat;
  std::string name;
};

void OnSeatCapabilities(void* /*data*/, wl_seat* /*seat*/, std::uint32_t /*capabilities*/) {}
void OnSeatName(void* data, wl_seat* /*seat*/, const char* name) {
  static_cast<NamedSeat*>(data)->name = name;
}
constexpr wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

// The seat whose clipboard is this session's: the one logind gave the
// session (XDG_SEAT) where the compositor has several, else the first.
OwnedSeat ChooseSeat(WaylandDisplay& display, wl_registry* registry, const std::vector<Globals::Seat>& seats,
                     bool& failed) {
  const auto bind = [&](const Globals::Seat& seat, std::uint32_t version) {
    return OwnedSeat(
        static_cast<wl_seat*>(wl_registry_bind(registry, seat.name, &wl_seat_interface, version)));
  };
  const char* wanted = std::getenv("XDG_SEAT");
  if (seats.size() == 1 || wanted == nullptr || *wanted == '\0') {
    return bind(seats.front(), 1);
  }
  std::vector<std::unique_ptr<NamedSeat>> named;
  for (const Globals::Seat& seat : seats) {
    auto entry =
        std::make_unique<NamedSeat>(NamedSeat{bind(seat, std::min<std::uint32_t>(seat.version, 2)), {}});
    wl_seat_add_listener(entry->seat.get(), &kSeatListener, entry.get());
    named.push_back(std::move(entry));
  }
  if (!display.RoundTrip()) {
    failed = true;
    return nullptr;
  }
  for (auto& entry : named) {
    if (entry->name == wanted) {
      return std::move(entry->seat);
    }
  }
  return std::move(named.front()->seat);
}

// One data-control device and the offers it announces, for as long as a
// read takes; every proxy goes when the read ends.
template <class R>
class SelectionRead {
 public:
  SelectionRead(typename R::Manager* manager, wl_seat* seat) : device_(R::GetDevice(manager, seat)) {
    R::Listen(device_, &kDeviceListener, this);
  }
  SelectionRead(const SelectionRead&) = delete;
  SelectionRead& operator=(const SelectionRead&) = delete;
  SelectionRead(SelectionRead&&) = delete;
  SelectionRead& operator=(SelectionRead&&) = delete;
  ~SelectionRead() {
    for (const Offered& offered : offers_) {
      R::Destroy(offered.offer);
    }
    R::Destroy(device_);
  }

  // The compositor announces the current selection as soon as the device
  // exists, so one round trip settles it: a selection event with an offer,
  // one with none, or (KWin, while nothing is selected) no event at all,
  // which says the same. One receive, of one type: an owner that serves a
  // single paste is not used up by anything else.
  // The preferred type, where the offer has it, comes before any text.
  ClipboardRead Text(WaylandDisplay& display, std::size_t maxBytes, const std::string& preferred) {
    if (!display.RoundTrip() || finished_) {
      return ClipboardRead::Failed();
    }
    const Offered* selected = Find(selection_);
    if (selected == nullptr) {
      return ClipboardRead::Text({});  // nothing selected
    }
    const TextType preferredType{preferred, Encoding::kUtf8};
    const bool offered = !preferred.empty() && std::find(selected->types.begin(), selected->types.end(),
                                                         preferred) != selected->types.end();
    const TextType* type = offered ? &preferredType : ChooseType(selected->types);
    if (type == nullptr) {
      return ClipboardRead::Text({});  // a selection, but no text in it
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      return ClipboardRead::Failed();
    }
    const UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    R::Receive(selected->offer, std::string(type->name).c_str(), writeEnd.Get());
    // libwayland sends a copy of the descriptor; ours would keep EOF away.
    if (!display.Flush()) {
      return ClipboardRead::Failed();
    }
    writeEnd.Reset();
    std::string bytes;
    const Deadline deadline = display.GivesUpAt();
    if (!ReadToEnd(
            readEnd.Get(), bytes, [&] { return PollUntil(readEnd.Get(), POLLIN, deadline); }, maxBytes)) {
      return ClipboardRead::Failed();
    }
    return ClipboardRead::Text(AsUtf8(std::move(bytes), type->encoding));
  }

 private:
  struct Offered {
    typename R::Offer* offer;
    std::vector<std::string> types;
  };

  Offered* Find(const typename R::Offer* offer) {
    for (Offered& offered : offers_) {
      if (offer != nullptr && offered.offer == offer) {
        return &offered;
      }
    }
    return nullptr;
  }

  static const TextType* ChooseType(const std::vector<std::string>& types) {
    for (const TextType& wanted : kTextTypes) {
      for (const std::string& type : types) {
        if (type == wanted.name) {
          return &wanted;
        }
      }
    }
    return nullptr;
  }

  static void OnDataOffer(void* data, typename R::Device* /*device*/, typename R::Offer* offer) {
    auto& read = *static_cast<SelectionRead*>(data);
    read.offers_.push_back({offer, {}});
    R::Listen(offer, &kOfferListener, data);
  }
  static void OnSelection(void* data, typename R::Device* /*device*/, typename R::Offer* offer) {
    static_cast<SelectionRead*>(data)->selection_ = offer;
  }
  static void OnFinished(void* data, typename R::Device* /*device*/) {
    static_cast<SelectionRead*>(data)->finished_ = true;
  }
  static void OnPrimarySelection(void* /*data*/, typename R::Device* /*device*/,
                                 typename R::Offer* /*offer*/) {}
  static void OnOffer(void* data, typename R::Offer* offer, const char* type) {
    if (Offered* offered = static_cast<SelectionRead*>(data)->Find(offer)) {
      offered->types.emplace_back(type);
    }
  }

  static constexpr
      typename R::DeviceListener kDeviceListener = {OnDataOffer, OnSelection, OnFinished, OnPrimarySelection};
  static constexpr typename R::OfferListener kOfferListener = {OnOffer};

  typename R::Device* device_;
  std::vector<Offered> offers_;
  typename R::Offer* selection_ = nullptr;
  bool finished_ = false;
};

template <class R>
ClipboardRead ReadThrough(WaylandDisplay& display, wl_registry* registry, std::uint32_t managerName,
                          wl_seat* seat, std::size_t maxBytes, const std::string& preferred) {
  const Owned<typename R::Manager, &R::Destroy> manager(
      static_cast<typename R::Manager*>(wl_registry_bind(registry, managerName, R::ManagerInterface(), 1)));
  SelectionRead<R> read(manager.get(), seat);
  return read.Text(display, maxBytes, preferred);
}

}  // namespace

ClipboardRead WaylandClipboard::Read(Deadline deadline, std::size_t maxBytes, const std::string& preferred) {
  const char* named = std::getenv("WAYLAND_DISPLAY");
  if (named == nullptr || *named == '\0') {
    return ClipboardRead::NoRoute();
  }
  // A compositor that is named but refuses us is this session's clipboard
  // unread, not an empty one.
  const std::unique_ptr<WaylandDisplay> display = WaylandDisplay::Connect(deadline);
  if (!display) {
    return ClipboardRead::Failed();
  }
  const Owned<wl_registry, &DestroyRegistry> registry(wl_display_get_registry(display->Get()));
  Globals globals;
  wl_registry_add_listener(registry.get(), &kRegistryListener, &globals);
  if (!display->RoundTrip()) {
    return ClipboardRead::Failed();
  }
  if (globals.seats.empty() || (globals.extManager == 0 && globals.wlrManager == 0)) {
    return ClipboardRead::NoRoute();
  }
  bool failed = false;
  const OwnedSeat seat = ChooseSeat(*display, registry.get(), globals.seats, failed);
  if (failed) {
    return ClipboardRead::Failed();
  }
  // The standard protocol where the compositor has it; the older one of
  // wlroots-based compositors and KWin otherwise.
  if (globals.extManager != 0) {
    return ReadThrough<ExtRoute>(*display, registry.get(), globals.extManager, seat.get(), maxBytes,
                                 preferred);
  }
  return ReadThrough<WlrRoute>(*display, registry.get(), globals.wlrManager, seat.get(), maxBytes, preferred);
}

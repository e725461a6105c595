#include "WaylandClipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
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

// Text types, most wanted first. Only STRING is Latin-1 by definition.
constexpr std::array<std::string_view, 5> kTextTypes = {"text/plain;charset=utf-8", "UTF8_STRING",
                                                        "text/plain", "TEXT", "STRING"};

// What the registry announced that a read needs: the names to bind.
struct Globals {
  std::uint32_t extManager = 0;
  std::uint32_t wlrManager = 0;
  std::uint32_t seat = 0;
};

void OnGlobal(void* data, wl_registry* /*registry*/, std::uint32_t name, const char* interface,
              std::uint32_t /*version*/) {
  auto& globals = *static_cast<Globals*>(data);
  const std::string_view announced = interface;
  if (announced == ext_data_control_manager_v1_interface.name) {
    globals.extManager = name;
  } else if (announced == zwlr_data_control_manager_v1_interface.name) {
    globals.wlrManager = name;
  } else if (announced == wl_seat_interface.name && globals.seat == 0) {
    globals.seat = name;  // the first seat: a desktop session has one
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
  // exists, so one round trip settles it. One receive, of one type: an
  // owner that serves a single paste is not used up by anything else.
  ClipboardRead Text(WaylandDisplay& display) {
    if (!display.RoundTrip() || !selectionKnown_ || finished_) {
      return ClipboardRead::Failed();
    }
    const Offered* selected = Find(selection_);
    if (selected == nullptr) {
      return ClipboardRead::Text({});  // nothing selected
    }
    const std::string_view* type = ChooseType(selected->types);
    if (type == nullptr) {
      return ClipboardRead::Text({});  // a selection, but no text in it
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      return ClipboardRead::Failed();
    }
    const UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    R::Receive(selected->offer, std::string(*type).c_str(), writeEnd.Get());
    // libwayland sends a copy of the descriptor; ours would keep EOF away.
    if (!display.Flush()) {
      return ClipboardRead::Failed();
    }
    writeEnd.Reset();
    std::string bytes;
    const Deadline deadline = display.GivesUpAt();
    if (!ReadToEnd(readEnd.Get(), bytes, [&] { return PollUntil(readEnd.Get(), POLLIN, deadline); })) {
      return ClipboardRead::Failed();
    }
    return ClipboardRead::Text(*type == "STRING" ? Latin1ToUtf8(bytes) : std::move(bytes));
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

  static const std::string_view* ChooseType(const std::vector<std::string>& types) {
    for (const std::string_view& wanted : kTextTypes) {
      for (const std::string& type : types) {
        if (type == wanted) {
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
    auto& read = *static_cast<SelectionRead*>(data);
    read.selection_ = offer;
    read.selectionKnown_ = true;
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
  bool selectionKnown_ = false;
  bool finished_ = false;
};

template <class R>
ClipboardRead ReadThrough(WaylandDisplay& display, wl_registry* registry, std::uint32_t managerName,
                          wl_seat* seat) {
  const Owned<typename R::Manager, &R::Destroy> manager(
      static_cast<typename R::Manager*>(wl_registry_bind(registry, managerName, R::ManagerInterface(), 1)));
  SelectionRead<R> read(manager.get(), seat);
  return read.Text(display);
}

}  // namespace

ClipboardRead WaylandClipboard::Read(Deadline deadline) {
  const std::unique_ptr<WaylandDisplay> display = WaylandDisplay::Connect(deadline);
  if (!display) {
    return ClipboardRead::NoRoute();
  }
  const Owned<wl_registry, &DestroyRegistry> registry(wl_display_get_registry(display->Get()));
  Globals globals;
  wl_registry_add_listener(registry.get(), &kRegistryListener, &globals);
  if (!display->RoundTrip()) {
    return ClipboardRead::Failed();
  }
  if (globals.seat == 0 || (globals.extManager == 0 && globals.wlrManager == 0)) {
    return ClipboardRead::NoRoute();
  }
  const Owned<wl_seat, &DestroySeat> seat(
      static_cast<wl_seat*>(wl_registry_bind(registry.get(), globals.seat, &wl_seat_interface, 1)));
  // The standard protocol where the compositor has it; the older one of
  // wlroots-based compositors and KWin otherwise.
  if (globals.extManager != 0) {
    return ReadThrough<ExtRoute>(*display, registry.get(), globals.extManager, seat.get());
  }
  return ReadThrough<WlrRoute>(*display, registry.get(), globals.wlrManager, seat.get());
}

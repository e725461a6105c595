#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <type_traits>

#include "ext-data-control-v1-client-protocol.h"
#include "framework/clipboard/wayland/WaylandDisplay.h"
#include "framework/system/Deadline.h"
#include "framework/system/Made.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

// What the clipboard's reader and its owner share on a Wayland session:
// the two data-control protocols as one binding each, and a connection with
// the session's seat bound.

template <class T, void (*Destroy)(T*)>
struct WaylandDestroyer {
  void operator()(T* proxy) const { Destroy(proxy); }
};
// A proxy of ours, destroyed with the object.
template <class T, void (*Destroy)(T*)>
using WaylandProxy = std::unique_ptr<T, WaylandDestroyer<T, Destroy>>;

// The two protocols are message for message the same; a binding binds the
// one routine to the generated calls of one of them.
// NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
#define DATA_CONTROL_BINDING(Binding, prefix)                                                              \
  struct Binding {                                                                                         \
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
    using Source = prefix##_source_v1;                                                                     \
    using SourceListener = prefix##_source_v1_listener;                                                    \
    static Source* CreateSource(Manager* m) { return prefix##_manager_v1_create_data_source(m); }          \
    static void Destroy(Source* s) { prefix##_source_v1_destroy(s); }                                      \
    static void Listen(Source* s, const SourceListener* l, void* data) {                                   \
      prefix##_source_v1_add_listener(s, l, data);                                                         \
    }                                                                                                      \
    static void OfferType(Source* s, const char* type) { prefix##_source_v1_offer(s, type); }              \
    static void SetSelection(Device* d, Source* s) { prefix##_device_v1_set_selection(d, s); }             \
  };
DATA_CONTROL_BINDING(ExtBinding, ext_data_control)
DATA_CONTROL_BINDING(WlrBinding, zwlr_data_control)
#undef DATA_CONTROL_BINDING
// NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)

// A connection to the compositor that WAYLAND_DISPLAY names, with the
// session's seat bound, and the data-control protocol it offers.
class DataControlSession {
 public:
  static Made<std::unique_ptr<DataControlSession>, NotReached> Open(Deadline deadline);

  DataControlSession(const DataControlSession&) = delete;
  DataControlSession& operator=(const DataControlSession&) = delete;
  DataControlSession(DataControlSession&&) = delete;
  DataControlSession& operator=(DataControlSession&&) = delete;
  ~DataControlSession();

  [[nodiscard]] WaylandDisplay& Display() { return *display_; }
  [[nodiscard]] wl_seat* Seat() const { return seat_; }

  // f, a template over the binding, run with the manager of the protocol the
  // compositor offers: the standard one where it has it, the wlroots one
  // (wlroots compositors, KWin) otherwise.
  template <class F>
  auto WithManager(F&& f) {
    if (Offers<ExtBinding>()) {
      const WaylandProxy<ExtBinding::Manager, &ExtBinding::Destroy> manager(BindManager<ExtBinding>());
      return f.template operator()<ExtBinding>(manager.get());
    }
    const WaylandProxy<WlrBinding::Manager, &WlrBinding::Destroy> manager(BindManager<WlrBinding>());
    return f.template operator()<WlrBinding>(manager.get());
  }

  // Whether WithManager would take this binding.
  template <class R>
  [[nodiscard]] bool Offers() const {
    return std::is_same_v<R, ExtBinding> ? extManager_ != 0 : extManager_ == 0;
  }
  // That binding's manager, the caller's to destroy: for what outlives a call.
  template <class R>
  typename R::Manager* BindManager() {
    const std::uint32_t name = std::is_same_v<R, ExtBinding> ? extManager_ : wlrManager_;
    return static_cast<typename R::Manager*>(wl_registry_bind(registry_, name, R::ManagerInterface(), 1));
  }

 private:
  DataControlSession() = default;

  std::unique_ptr<WaylandDisplay> display_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  std::uint32_t extManager_ = 0;
  std::uint32_t wlrManager_ = 0;
};

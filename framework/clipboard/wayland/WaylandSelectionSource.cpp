/*
 * Holds the selection with a data-control source and feeds its bytes to receivers through
 * non-blocking pipes, in one poll loop. Own publishes the contents; dispatched send events queue
 * transfers, and Serve polls the display, those pipes and the wake descriptors, writing what each
 * pipe takes. A cancel event marks the source lost, after which Serve finishes the queued
 * transfers before it reports the selection taken. Other calls that dispatch may queue transfers
 * too, but only Serve writes them.
 */
#include "framework/clipboard/wayland/WaylandSelectionSource.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/clipboard/Served.h"
#include "framework/clipboard/wayland/DataControl.h"
#include "framework/clipboard/wayland/DataControlDevice.h"
#include "framework/clipboard/wayland/WaylandDisplay.h"
#include "framework/system/PollUntil.h"
#include "framework/system/UniqueFd.h"

namespace {

using std::chrono::steady_clock;

constexpr auto kStalled = WaylandSelectionSource::kStalledAfter;

// One receive being written: the content stays ours, the receiver gets
// what its pipe takes each time it has room.
struct Transfer {
  UniqueFd fd;
  // A share of the bytes, not a copy, so many receivers of large contents cost no more memory than
  // one.
  std::shared_ptr<const std::string> bytes;
  // Bytes written so far: if a pipe takes 65,536 of 100,000, the next write starts there and
  // offers the remaining 34,464.
  std::size_t done = 0;
  // Set when the transfer is queued and again at each write that moves bytes; the stall time
  // counts from here.
  steady_clock::time_point progressed;
};

template <class R>
class BoundSource final : public WaylandSelectionSource {
 public:
  explicit BoundSource(std::unique_ptr<DataControlSession> session)
      : session_(std::move(session)),
        manager_(session_->BindManager<R>()),
        device_(manager_.get(), session_->Seat()) {}
  BoundSource(const BoundSource&) = delete;
  BoundSource& operator=(const BoundSource&) = delete;
  BoundSource(BoundSource&&) = delete;
  BoundSource& operator=(BoundSource&&) = delete;
  // Runs before the members go, so that the source is destroyed while its connection still stands.
  ~BoundSource() override { DropSource(); }

  bool Own(ClipboardContents contents) override {
    // What is still being sent is the old source's: its receivers asked
    // an owner that is gone.
    transfers_.clear();
    DropSource();
    contents_ = std::move(contents);
    // Reset before the round trip below, which may already bring the new source's cancel.
    cancelled_ = false;
    if (contents_.empty()) {
      R::SetSelection(device_.Get(), nullptr);
    } else {
      source_ = R::CreateSource(manager_.get());
      R::Listen(source_, &kSourceListener, this);
      for (const ClipboardContents::Entry& content : contents_) {
        R::OfferType(source_, content.type.c_str());
      }
      // Comes after the offers: the protocol accepts no further types once the source has been set
      // as the selection.
      R::SetSelection(device_.Get(), source_);
    }
    // Cleared, the selection is nobody's to lose.
    return Display().RoundTrip() && !Lost();
  }

  // False after Own has cleared the selection, even though that call returned true: no source is
  // held then.
  [[nodiscard]] bool Owned() const override { return source_ != nullptr && !Lost(); }

  std::optional<std::vector<std::string>> SelectionTypes() override {
    // The round trip lets device_ hear of the latest selection before it is asked; without it the
    // answer could be out of date.
    if (!Display().RoundTrip() || device_.Finished()) {
      return std::nullopt;
    }
    const auto* selected = device_.Selection();
    return selected != nullptr ? selected->types : std::vector<std::string>{};
  }

  bool AwaitSelectionChange(Deadline deadline) override {
    const auto* seen = device_.SelectionId();
    // This deadline stays on the display after the return and bounds later calls until another is
    // set.
    Display().SetDeadline(deadline);
    return Display().DispatchUntil([&] { return device_.SelectionId() != seen || device_.Finished(); }) &&
           !device_.Finished();
  }

  Made<std::string, TypeTransfers::Outcome> ReadSelection(const std::string& type,
                                                          std::size_t maxBytes) override {
    // Takes the selection as last dispatched, with no round trip of its own.
    const auto* selected = device_.Selection();
    if (selected == nullptr || !selected->Offers(type)) {
      return Made<std::string, TypeTransfers::Outcome>::Not(TypeTransfers::Outcome::kBroken);
    }
    return TypeTransfers::ReceiveOne(
        type,
        [&](const std::string& asked, int writeEnd) { R::Receive(selected->offer, asked.c_str(), writeEnd); },
        [&] { return Display().Flush(); }, Display().GivesUpAt(), maxBytes);
  }
  void WakeOn(std::vector<int> fds) override { wake_ = std::move(fds); }
  WaylandDisplay& Display() override { return session_->Display(); }

  Served Serve() override {
    wl_display* display = Display().Get();
    for (;;) {
      if (Lost() && transfers_.empty()) {
        return Served::kTaken;
      }
      while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
          return Served::kFailed;
        }
      }
      if (!Display().Flush()) {
        wl_display_cancel_read(display);
        return Served::kFailed;
      }
      // Built after the dispatch above, so that receives it brought in are polled in this same
      // turn. The order is fixed: display, transfers in list order, wake descriptors. With two
      // transfers, they take slots 1 and 2 and wakeAt is 3.
      std::vector<pollfd> watched{{wl_display_get_fd(display), POLLIN, 0}};
      for (const Transfer& transfer : transfers_) {
        watched.push_back({transfer.fd.Get(), POLLOUT, 0});
      }
      const std::size_t wakeAt = watched.size();
      for (const int fd : wake_) {
        watched.push_back({fd, POLLIN, 0});
      }
      // A receiver that has stopped reading is dropped in time, however
      // long the display's own deadline.
      Deadline wakeBy = Display().GivesUpAt();
      for (const Transfer& transfer : transfers_) {
        // The extra millisecond is for the strict comparison in WriteWhatFits: a transfer last
        // moved at 0 s is not yet stalled at exactly 10 s, but is when the poll wakes at 10.001 s.
        wakeBy = std::min(wakeBy, transfer.progressed + kStalled + std::chrono::milliseconds(1));
      }
      const int polled = ::poll(watched.data(), watched.size(), PollTimeoutMs(wakeBy));
      if (polled < 0 && errno != EINTR) {
        wl_display_cancel_read(display);
        return Served::kFailed;
      }
      const bool events = polled > 0 && (watched.front().revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      // A prepared read must end in one read or one cancel; the cancel covers a timeout, an
      // interrupted poll and a turn in which only other descriptors were ready.
      if (events ? wl_display_read_events(display) < 0 : (wl_display_cancel_read(display), false)) {
        return Served::kFailed;
      }
      if (wl_display_dispatch_pending(display) < 0) {
        return Served::kFailed;
      }
      WriteWhatFits(watched);
      // Looked at after the writes, so that a wake does not cost ready receivers their turn. A
      // hang-up or error on a wake descriptor counts as well.
      if (std::any_of(watched.begin() + static_cast<std::ptrdiff_t>(wakeAt), watched.end(),
                      [](const pollfd& p) { return p.revents != 0; })) {
        return Served::kWoken;
      }
      // The poll may have timed out for a stalled receiver alone, so the clock is asked before
      // giving up.
      if (polled == 0 && steady_clock::now() >= Display().GivesUpAt()) {
        return Served::kFailed;
      }
    }
  }

 private:
  // Replaced by another source, or no seat to hold it any more.
  [[nodiscard]] bool Lost() const { return cancelled_ || device_.Finished(); }

  void DropSource() {
    if (source_ != nullptr) {
      R::Destroy(source_);
      source_ = nullptr;
    }
  }

  // Writes to each receiver that has room; drops those done, gone or stalled.
  void WriteWhatFits(const std::vector<pollfd>& watched) {
    const auto now = steady_clock::now();
    // Slot 0 is the display. The slot advances even when a transfer is erased, and new transfers
    // join at the back, so those that were polled keep matching their slots.
    std::size_t at = 1;
    for (auto transfer = transfers_.begin(); transfer != transfers_.end(); ++at) {
      bool finished = false;
      // Not POLLOUT alone: a receiver that closed its end shows as POLLERR, and it is the write
      // that finds it gone.
      if (at < watched.size() && watched[at].revents != 0) {
        const ssize_t n = ::write(transfer->fd.Get(), transfer->bytes->data() + transfer->done,
                                  transfer->bytes->size() - transfer->done);
        if (n > 0) {
          transfer->done += static_cast<std::size_t>(n);
          transfer->progressed = now;
        }
        // A receiver that went away (EPIPE) has had all it will take.
        finished = transfer->done == transfer->bytes->size() ||
                   (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
      }
      finished = finished || now - transfer->progressed > kStalled;
      transfer = finished ? transfers_.erase(transfer) : std::next(transfer);
    }
  }

  static void OnSend(void* data, typename R::Source* source, const char* type, int fd) {
    auto& self = *static_cast<BoundSource*>(data);
    // Owns the descriptor from the start, so that each early return closes it and the receiver
    // sees the end instead of waiting.
    UniqueFd receiver(fd);
    if (source != self.source_) {
      return;
    }
    for (const ClipboardContents::Entry& content : self.contents_) {
      // Empty content queues nothing: closing the pipe already says all there is.
      if (content.type == type && !content.bytes->empty()) {
        const int flags = ::fcntl(fd, F_GETFL);
        // Non-blocking, since a write larger than the pipe's room would otherwise halt the loop
        // for everyone. The flags already set are kept.
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
          self.transfers_.push_back({std::move(receiver), content.bytes, 0, steady_clock::now()});
        }
        return;
      }
    }
  }
  static void OnCancelled(void* data, typename R::Source* source) {
    auto& self = *static_cast<BoundSource*>(data);
    if (source == self.source_) {
      // Only marked here; the source itself is destroyed by the next Own or the destructor.
      self.cancelled_ = true;
    }
  }
  // Static because libwayland keeps the pointer to a listener, not a copy.
  static constexpr typename R::SourceListener kSourceListener = {OnSend, OnCancelled};

  // Declaration order matters: the manager is bound from the session and the device made from the
  // manager, and destruction runs the other way, the connection last.
  std::unique_ptr<DataControlSession> session_;
  WaylandProxy<typename R::Manager, &R::Destroy> manager_;
  DataControlDevice<R> device_;
  typename R::Source* source_ = nullptr;
  ClipboardContents contents_;
  std::list<Transfer> transfers_;
  std::vector<int> wake_;
  bool cancelled_ = false;
};

}  // namespace

Made<std::unique_ptr<WaylandSelectionSource>, NotReached> WaylandSelectionSource::Open(Deadline deadline) {
  Made<std::unique_ptr<DataControlSession>, NotReached> session = DataControlSession::Open(deadline);
  if (!session) {
    return Made<std::unique_ptr<WaylandSelectionSource>, NotReached>::Not(session.WhyNot());
  }
  // The protocol is settled once, as a template argument, ext ahead of wlr where both are offered;
  // callers see only the common interface.
  if ((*session)->Offers<ExtBinding>()) {
    return std::unique_ptr<WaylandSelectionSource>(
        std::make_unique<BoundSource<ExtBinding>>(std::move(*session)));
  }
  return std::unique_ptr<WaylandSelectionSource>(
      std::make_unique<BoundSource<WlrBinding>>(std::move(*session)));
}

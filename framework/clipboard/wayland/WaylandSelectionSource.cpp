#include "WaylandSelectionSource.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "DataControl.h"

namespace {

// Writes all of bytes to fd, EINTR retried; the receiver's end may be gone.
void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// One source set as the selection, and the device it was set through,
// with the offers the device announces meanwhile; every proxy goes with it.
template <class R>
class SourceServe {
 public:
  SourceServe(typename R::Manager* manager, wl_seat* seat, const WaylandSelectionSource::Contents& contents)
      : contents_(contents), source_(R::CreateSource(manager)), device_(R::GetDevice(manager, seat)) {
    R::Listen(device_, &kDeviceListener, this);
    R::Listen(source_, &kSourceListener, this);
    for (const auto& content : contents_) {
      R::OfferType(source_, content.first.c_str());
    }
    R::SetSelection(device_, source_);
  }
  SourceServe(const SourceServe&) = delete;
  SourceServe& operator=(const SourceServe&) = delete;
  SourceServe(SourceServe&&) = delete;
  SourceServe& operator=(SourceServe&&) = delete;
  ~SourceServe() {
    for (typename R::Offer* offer : offers_) {
      R::Destroy(offer);
    }
    R::Destroy(device_);
    R::Destroy(source_);
  }

  WaylandSelectionSource::Outcome Serve(WaylandDisplay& display, const std::function<void()>& owned,
                                        bool once) {
    if (!display.RoundTrip() || cancelled_) {
      return cancelled_ ? WaylandSelectionSource::Outcome::kTaken : WaylandSelectionSource::Outcome::kFailed;
    }
    owned();
    if (!display.DispatchUntil([&] { return (once && sent_) || cancelled_; })) {
      return WaylandSelectionSource::Outcome::kFailed;
    }
    return once && sent_ ? WaylandSelectionSource::Outcome::kServed : WaylandSelectionSource::Outcome::kTaken;
  }

 private:
  static void OnSend(void* data, typename R::Source* /*source*/, const char* type, int fd) {
    auto& serve = *static_cast<SourceServe*>(data);
    for (const auto& content : serve.contents_) {
      if (content.first == type) {
        WriteAll(fd, content.second);
        serve.sent_ = true;
      }
    }
    ::close(fd);
  }
  static void OnCancelled(void* data, typename R::Source* /*source*/) {
    static_cast<SourceServe*>(data)->cancelled_ = true;
  }
  static void OnDataOffer(void* data, typename R::Device* /*device*/, typename R::Offer* offer) {
    static_cast<SourceServe*>(data)->offers_.push_back(offer);
  }
  static void OnSelection(void* /*data*/, typename R::Device* /*device*/, typename R::Offer* /*offer*/) {}
  static void OnFinished(void* data, typename R::Device* /*device*/) {
    static_cast<SourceServe*>(data)->cancelled_ = true;
  }

  static constexpr typename R::SourceListener kSourceListener = {OnSend, OnCancelled};
  static constexpr
      typename R::DeviceListener kDeviceListener = {OnDataOffer, OnSelection, OnFinished, OnSelection};

  const WaylandSelectionSource::Contents& contents_;
  typename R::Source* source_;
  typename R::Device* device_;
  std::vector<typename R::Offer*> offers_;
  bool sent_ = false;
  bool cancelled_ = false;
};

}  // namespace

WaylandSelectionSource::Outcome WaylandSelectionSource::Serve(Deadline deadline, const Contents& contents,
                                                              const std::function<void()>& owned, bool once) {
  DataControlSession::Status status = DataControlSession::Status::kNoRoute;
  const std::unique_ptr<DataControlSession> session = DataControlSession::Open(deadline, status);
  if (!session) {
    return status == DataControlSession::Status::kNoRoute ? Outcome::kNoRoute : Outcome::kFailed;
  }
  return session->WithManager([&]<class R>(typename R::Manager* manager) {
    SourceServe<R> serve(manager, session->Seat(), contents);
    return serve.Serve(session->Display(), owned, once);
  });
}

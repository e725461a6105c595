#include "framework/clipboard/wayland/TypeTransfers.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include "framework/system/OpenPipe.h"
#include "framework/system/PollUntil.h"
#include "framework/system/ReadToEnd.h"
#include "framework/system/RefusedBySystem.h"
#include "framework/system/UniqueFd.h"

namespace {

using std::chrono::steady_clock;

struct Transfer {
  UniqueFd readEnd;
  std::string bytes;
  bool done = false;
  // A finished transfer whose bytes another finished one holds: those are
  // its bytes, and its own are let go (an owner offers one text as five
  // text types, and a large one must not be held five times).
  std::optional<std::size_t> sameAs;
};

// Where the finished transfer's bytes are another finished one's, that
// one.
std::optional<std::size_t> SameAs(const std::vector<Transfer>& transfers, std::size_t finished) {
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    const Transfer& other = transfers[i];
    if (i != finished && other.done && !other.sameAs && other.bytes == transfers[finished].bytes) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

TypeTransfers::Result TypeTransfers::ReceiveAll(const std::vector<std::string>& types, const Request& request,
                                                const Flush& flush, Deadline deadline,
                                                std::chrono::milliseconds silence, std::size_t maxBytes) {
  std::vector<Transfer> transfers(types.size());
  std::size_t asked = 0;
  std::size_t open = 0;
  std::size_t first = 0;  // the first not yet done
  std::size_t held = 0;   // the bytes of every transfer, a copy's counted once
  const auto stopped = [&](Outcome outcome, std::size_t at) {
    return Result{outcome, at < types.size() ? types[at] : std::string(), {}};
  };
  Deadline quietUntil = std::min(deadline, steady_clock::now() + silence);
  while (first < types.size()) {
    if (open < kInFlight && asked < types.size()) {
      // The write ends go once the requests are sent: libwayland sends
      // copies, and ours would keep EOF away.
      std::vector<UniqueFd> writeEnds;
      for (; open < kInFlight && asked < types.size(); ++asked, ++open) {
        UniqueFd writeEnd;
        if (!OpenPipe(transfers[asked].readEnd, writeEnd)) {
          return stopped(RefusedBySystem(errno) ? Outcome::kRefused : Outcome::kBroken, asked);
        }
        request(types[asked], writeEnd.Get());
        writeEnds.push_back(std::move(writeEnd));
      }
      if (!flush()) {
        return stopped(Outcome::kBroken, first);
      }
    }
    // Within the bound, every transfer under way is read as it comes;
    // past it, only the first, until it ends.
    const bool pastBound = held > maxBytes;
    std::vector<pollfd> ready;
    std::vector<std::size_t> which;
    for (std::size_t i = first; i < asked; ++i) {
      if (!transfers[i].done && (!pastBound || ready.empty())) {
        ready.push_back({transfers[i].readEnd.Get(), POLLIN, 0});
        which.push_back(i);
      }
    }
    const int polled = ::poll(ready.data(), ready.size(), PollTimeoutMs(quietUntil));
    if (polled < 0 && errno == EINTR) {
      continue;
    }
    if (polled < 0) {
      return stopped(RefusedBySystem(errno) ? Outcome::kRefused : Outcome::kBroken, first);
    }
    if (polled == 0 && steady_clock::now() >= quietUntil) {
      return stopped(Outcome::kLate, first);
    }
    for (std::size_t k = 0; k < ready.size(); ++k) {
      if (ready[k].revents == 0) {
        continue;
      }
      Transfer& t = transfers[which[k]];
      std::array<char, 65536> chunk{};
      const ssize_t got = ::read(t.readEnd.Get(), chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        return stopped(Outcome::kBroken, which[k]);
      }
      if (got == 0) {
        t.done = true;
        t.readEnd.Reset();
        --open;
        t.sameAs = SameAs(transfers, which[k]);
        if (t.sameAs) {
          held -= t.bytes.size();
          std::string().swap(t.bytes);
        }
      } else {
        t.bytes.append(chunk.data(), static_cast<std::size_t>(got));
        held += static_cast<std::size_t>(got);
        if (t.bytes.size() > maxBytes) {
          return stopped(Outcome::kTooLarge, which[k]);
        }
      }
    }
    quietUntil = std::min(deadline, steady_clock::now() + silence);
    while (first < types.size() && first < asked && transfers[first].done) {
      ++first;
    }
  }
  Result whole{Outcome::kWhole, {}, {}};
  for (std::size_t i = 0; i < types.size(); ++i) {
    // Moved once nothing later is a copy of it, copied before; a copy is
    // shared again as it is added.
    const std::size_t source = transfers[i].sameAs.value_or(i);
    const bool wantedLater =
        source > i || std::any_of(transfers.begin() + static_cast<long>(i) + 1, transfers.end(),
                                  [&](const Transfer& later) { return later.sameAs == source; });
    whole.contents.Add(types[i], wantedLater ? transfers[source].bytes : std::move(transfers[source].bytes));
    if (whole.contents.HeldBytes() > maxBytes) {
      return stopped(Outcome::kTooLarge, i);
    }
  }
  return whole;
}

Made<std::string, TypeTransfers::Outcome> TypeTransfers::ReceiveOne(const std::string& type,
                                                                    const Request& request,
                                                                    const Flush& flush, Deadline deadline,
                                                                    std::size_t maxBytes) {
  using Received = Made<std::string, Outcome>;
  UniqueFd readEnd;
  UniqueFd writeEnd;
  if (!OpenPipe(readEnd, writeEnd)) {
    return Received::Not(RefusedBySystem(errno) ? Outcome::kRefused : Outcome::kBroken);
  }
  request(type, writeEnd.Get());
  // libwayland sends a copy of the descriptor; ours would keep EOF away.
  if (!flush()) {
    return Received::Not(Outcome::kBroken);
  }
  writeEnd.Reset();
  std::string bytes;
  bool late = false;
  const auto ready = [&] {
    late = !PollUntil(readEnd.Get(), POLLIN, deadline);
    return !late;
  };
  if (ReadToEnd(readEnd.Get(), bytes, ready, maxBytes)) {
    return bytes;
  }
  return Received::Not(late                      ? Outcome::kLate
                       : bytes.size() > maxBytes ? Outcome::kTooLarge
                                                 : Outcome::kBroken);
}

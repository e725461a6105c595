/*
 * Plays Wayland clipboard owners and clipboard managers in processes of their own. Each Argv
 * function builds a command line that runs this same binary in a role, and the matching Play
 * function is that role's whole life, its result the exit code. Contents reach the owners through
 * files, listed in a plan of "type path" pairs, and a file written by the role tells the test when
 * it may go on.
 */
#include "tests/support/WaylandOwner.h"

#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "framework/clipboard/Served.h"
#include "framework/clipboard/wayland/DataControl.h"
#include "framework/clipboard/wayland/DataControlDevice.h"
#include "framework/clipboard/wayland/WaylandClipboard.h"
#include "framework/clipboard/wayland/WaylandDisplay.h"
#include "framework/clipboard/wayland/WaylandSelectionSource.h"
#include "framework/system/UniqueFd.h"
#include "handoff/HandOff.h"
#include "tests/support/TempDir.h"

// The reader splits the plan at whitespace, so neither a type nor dir may contain any. The bytes
// go to numbered files of their own, which leaves them free to hold anything. A second call with
// the same dir overwrites the first one's files.
std::vector<std::string> WaylandOwnerArgv(const ClipboardContents& contents, const std::filesystem::path& dir,
                                          const std::filesystem::path& ready) {
  std::ostringstream plan;
  std::size_t i = 0;
  for (const ClipboardContents::Entry& entry : contents) {
    const auto content = dir / ("wayland-served-" + std::to_string(i++));
    std::ofstream(content, std::ios::binary) << *entry.bytes;
    plan << entry.type << " " << content.string() << "\n";
  }
  const auto planFile = dir / "wayland-owner-plan";
  std::ofstream(planFile) << plan.str();
  // The link is resolved here, in the caller: passed on as it is, it would name whichever program
  // looked it up, such as a prefix that execs.
  return {std::filesystem::read_symlink("/proc/self/exe").string(), "--play-test-process", "wayland-owner",
          planFile.string(), ready.string()};
}

int PlayWaylandOwner(const char* planFile, const char* ready) {
  ClipboardContents contents;
  std::ifstream in(planFile);
  for (std::string type, path; in >> type >> path;) {
    contents.Add(type, ReadFile(path));
  }
  auto opened = WaylandSelectionSource::Open(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  if (!opened) {
    return 2;
  }
  const std::unique_ptr<WaylandSelectionSource> source = std::move(*opened);
  if (!source->Own(std::move(contents))) {
    return 2;
  }
  std::ofstream(ready) << "owned\n";
  // Serving has no deadline, however long the test takes to paste. Any result but kWoken ends the
  // role, with exit code 0.
  source->Display().SetDeadline(Deadline::max());
  while (source->Serve() == Served::kWoken) {
  }
  return 0;
}

namespace {

// A receive waiting for its time.
struct Due {
  // Held until the last piece is written: the reader sees the end of the content only when this
  // end of the pipe closes.
  UniqueFd fd;
  std::shared_ptr<const std::string> bytes;
  std::chrono::steady_clock::time_point at;
  std::size_t sent = 0;
};

// An owner that sends each type only after delay, or never (a negative
// delay: it holds the receiver's pipe open and writes nothing), as an
// application that is busy, or hung, answers a paste; in pieces, each
// after a delay of its own, as one that makes its content as it goes.
template <class R>
class SlowOwner {
 public:
  // At least one piece, since Play divides by the number.
  SlowOwner(DataControlSession& session, ClipboardContents contents, std::chrono::milliseconds delay,
            std::size_t pieces)
      : session_(session),
        manager_(session.BindManager<R>()),
        device_(manager_.get(), session.Seat()),
        contents_(std::move(contents)),
        delay_(delay),
        pieces_(std::max<std::size_t>(pieces, 1)) {}

  // Returns 0 once the selection has passed to another owner, 2 if it was never held and 3 if the
  // connection broke. The types are offered before the selection is set, as the data-control
  // protocols demand.
  int Play(const char* ready) {
    typename R::Source* source = R::CreateSource(manager_.get());
    R::Listen(source, &kListener, this);
    for (const ClipboardContents::Entry& entry : contents_) {
      R::OfferType(source, entry.type.c_str());
    }
    R::SetSelection(device_.Get(), source);
    WaylandDisplay& display = session_.Display();
    // The round trip has the compositor handle the requests before the ready file appears, so a
    // test that waits for the file finds this owner in place.
    if (!display.RoundTrip() || cancelled_) {
      return 2;
    }
    std::ofstream(ready) << "owned\n";
    // Receives still waiting when the selection is lost are dropped unfinished.
    while (!cancelled_) {
      auto next = Deadline::max();
      for (const Due& due : due_) {
        next = std::min(next, due.at);
      }
      // The wait lasts until the earliest piece falls due, or without end when none is waiting.
      // With a negative delay the due times already lie in the past, and using them would make the
      // loop spin.
      display.SetDeadline(delay_.count() < 0 ? Deadline::max() : next);
      const std::size_t waiting = due_.size();
      // A new receive ends the wait too, so that the deadline takes it into account; OnSend only
      // adds entries, so a changed size means just that. A false result may be no more than the
      // deadline passing, hence the look at the display's error.
      if (!display.DispatchUntil([&] { return cancelled_ || due_.size() != waiting; }) &&
          wl_display_get_error(display.Get()) != 0) {
        return 3;
      }
      const auto now = std::chrono::steady_clock::now();
      for (auto due = due_.begin(); due != due_.end();) {
        if (delay_.count() >= 0 && due->at <= now) {
          // Rounded up, so that the pieces cover everything: 10 bytes in 4 pieces go as 3, 3, 3
          // and 1. Five bytes in 4 pieces need only three writes, 2, 2 and 1, and empty content is
          // finished at its first turn.
          const std::size_t piece = (due->bytes->size() + pieces_ - 1) / pieces_;
          const std::size_t size = std::min(piece, due->bytes->size() - due->sent);
          (void)!::write(due->fd.Get(), due->bytes->data() + due->sent, size);
          due->sent += size;
          if (due->sent < due->bytes->size()) {
            // Counted from now rather than from the time that was due, so a late turn does not
            // bunch the pieces together.
            due->at = now + delay_;
            ++due;
            continue;
          }
          due = due_.erase(due);
        } else {
          ++due;
        }
      }
    }
    R::Destroy(source);
    return 0;
  }

 private:
  // Only queues the request, with the delay counted from its arrival; Play does the writing. The
  // descriptor is owned from the first line, so for a type that is not in the contents it is
  // closed with nothing written.
  static void OnSend(void* data, typename R::Source* /*source*/, const char* type, int fd) {
    auto& self = *static_cast<SlowOwner*>(data);
    UniqueFd receiver(fd);
    for (const ClipboardContents::Entry& entry : self.contents_) {
      if (entry.type == type) {
        self.due_.push_back(
            {std::move(receiver), entry.bytes, std::chrono::steady_clock::now() + self.delay_});
        return;
      }
    }
  }
  static void OnCancelled(void* data, typename R::Source* /*source*/) {
    static_cast<SlowOwner*>(data)->cancelled_ = true;
  }
  // Static because libwayland keeps the pointer to a listener, not a copy of it.
  static constexpr typename R::SourceListener kListener = {OnSend, OnCancelled};

  // Members are destroyed in reverse order, so the device goes before the manager it was made
  // from.
  DataControlSession& session_;
  WaylandProxy<typename R::Manager, &R::Destroy> manager_;
  DataControlDevice<R> device_;
  ClipboardContents contents_;
  std::chrono::milliseconds delay_;
  std::size_t pieces_;
  std::vector<Due> due_;
  bool cancelled_ = false;
};

}  // namespace

std::vector<std::string> SlowWaylandOwnerArgv(const ClipboardContents& contents,
                                              std::chrono::milliseconds delay,
                                              const std::filesystem::path& dir,
                                              const std::filesystem::path& ready, int pieces) {
  std::vector<std::string> argv = WaylandOwnerArgv(contents, dir, ready);
  // The role's name is the only argument that differs. The settings are appended to the same plan
  // as further pairs, "delay 300" for instance, so the file name must match the one
  // WaylandOwnerArgv writes.
  argv[2] = "slow-wayland-owner";
  std::ofstream(dir / "wayland-owner-plan", std::ios::app)
      << "delay " << delay.count() << "\npieces " << pieces << "\n";
  return argv;
}

int PlaySlowWaylandOwner(const char* planFile, const char* ready) {
  ClipboardContents contents;
  long long delay = 0;
  std::size_t pieces = 1;
  std::ifstream in(planFile);
  for (std::string type, path; in >> type >> path;) {
    if (type == "delay") {
      // Signed, as a negative delay asks for an owner that never answers.
      delay = std::stoll(path);
    } else if (type == "pieces") {
      pieces = std::stoul(path);
    } else {
      contents.Add(type, ReadFile(path));
    }
  }
  // A reader that stops mid-transfer is its own business, as for any owner.
  (void)std::signal(SIGPIPE, SIG_IGN);
  auto opened = DataControlSession::Open(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  if (!opened) {
    return 2;
  }
  const std::unique_ptr<DataControlSession> session = std::move(*opened);
  // R is the protocol to play the owner with; the manager passed in goes unused, as SlowOwner
  // binds its own.
  return session->WithManager([&]<class R>(typename R::Manager* /*unused*/) {
    SlowOwner<R> owner(*session, std::move(contents), std::chrono::milliseconds(delay), pieces);
    return owner.Play(ready);
  });
}

std::vector<std::string> PersistenceManagerArgv(const std::filesystem::path& ready) {
  return {std::filesystem::read_symlink("/proc/self/exe").string(), "--play-test-process",
          "persistence-manager", "-", ready.string()};
}

// Takes over whatever is copied, serves it until Serve returns, then reads again. It ends by
// itself only on failure, so the test has to end it.
int PlayPersistenceManager(const char* ready) {
  auto opened = WaylandSelectionSource::Open(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  if (!opened) {
    return 2;
  }
  const std::unique_ptr<WaylandSelectionSource> source = std::move(*opened);
  for (bool first = true;; first = false) {
    const WholeClipboard read =
        WaylandClipboard::ReadAll(std::chrono::steady_clock::now() + std::chrono::seconds(5),
                                  std::chrono::seconds(2), std::size_t{64} << 20U);
    if (read.outcome == WholeClipboard::Outcome::kRead && !read.contents.empty()) {
      // A moment later, as such managers do: the copy's owner has had it.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      (void)source->Own(read.contents);
    }
    // Written after the first read, whatever that gave, so a selection made before the start has
    // been looked at by then.
    if (first) {
      std::ofstream(ready) << "at work\n";
    }
    source->Display().SetDeadline(Deadline::max());
    if (source->Serve() == Served::kFailed) {
      return 3;
    }
  }
}

std::vector<std::string> StaleHandOffManagerArgv(int times, const std::filesystem::path& dir) {
  return {std::filesystem::read_symlink("/proc/self/exe").string(), "--play-test-process",
          "stale-hand-off-manager", std::to_string(times), dir.string()};
}

// Goes in step with the test through files in dir: writes stale.ready, waits for a clipboard that
// offers the hand-off type and keeps a copy, waits for stale.go, then claims the selection with
// that copy up to times times. Neither wait has a time limit.
int PlayStaleHandOffManager(int times, const char* dir) {
  const std::filesystem::path folder = dir;
  auto opened = WaylandSelectionSource::Open(std::chrono::steady_clock::now() + std::chrono::seconds(5));
  if (!opened) {
    return 2;
  }
  const std::unique_ptr<WaylandSelectionSource> source = std::move(*opened);
  std::ofstream(folder / "stale.ready") << "at work\n";
  // The hand-off, every type of it, as a manager that copies each new
  // selection has it.
  ClipboardContents handOff;
  for (;;) {
    const WholeClipboard read =
        WaylandClipboard::ReadAll(std::chrono::steady_clock::now() + std::chrono::seconds(2),
                                  std::chrono::seconds(2), std::size_t{1} << 20U);
    if (read.outcome == WholeClipboard::Outcome::kRead && read.contents.Offers(HandOff::kType)) {
      handOff = read.contents;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  while (!std::filesystem::exists(folder / "stale.go")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int owned = 0;
  for (; owned < times; ++owned) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    source->Display().SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    // Passed as a copy, since each round offers the same contents again.
    if (!source->Own(handOff)) {
      break;
    }
    source->Display().SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    if (source->Serve() != Served::kTaken) {
      break;
    }
  }
  // Counts only the rounds that ended in kTaken: with times 3 and a second round that ends
  // otherwise, the file says 1 and the exit code is 4.
  std::ofstream(folder / "stale.done") << owned << "\n";
  return owned == times ? 0 : 4;
}

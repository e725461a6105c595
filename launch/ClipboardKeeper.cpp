#include "ClipboardKeeper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "HandOffCopy.h"
#include "InheritedDescriptors.h"
#include "LaunchBounds.h"
#include "PollUntil.h"
#include "ProcessTitle.h"
#include "ReadExactly.h"
#include "ReapBy.h"
#include "WaylandDisplay.h"
#include "WaylandSelectionSource.h"

namespace {

using std::chrono::steady_clock;

// The launcher's words.
constexpr char kContent = 'c';   // then the content: what is to come back now
constexpr char kGiveBack = 'g';  // give it back, and keep it
constexpr char kNothing = 'n';   // nothing to give back: go
// The keeper's answers.
constexpr char kReady = 'r';      // its connection is up
constexpr char kKept = 'k';       // it holds the content last sent, whole
constexpr char kRefused = 'R';    // the system refused its connection a descriptor or memory
constexpr char kUnreached = 'u';  // the compositor could not be reached
constexpr char kOwned = 'o';      // it owns the clipboard now (or cleared it)
constexpr char kNotOwned = 'f';   // it could not

// The numbers the keeper's descriptors are moved to, above the standard
// streams, before every other one is closed: its end of the socket the
// words and answers go over, and the lock.
constexpr int kSocketFd = 3;
constexpr int kLockFd = 4;

// A socket, not a pipe: a write to a peer that has gone fails (EPIPE)
// instead of ending the writer with SIGPIPE.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// A length as its bytes: the socket's two ends are one machine's.
std::string Length(std::uint64_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the bytes of an integer
  return {reinterpret_cast<const char*>(&size), sizeof size};
}

bool ReadLength(int fd, std::uint64_t& size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the bytes of an integer
  return ReadExactly(fd, reinterpret_cast<char*>(&size), sizeof size);
}

// The content as the keeper reads it: the number of types, then each
// type's name and bytes, each after its length.
bool SendContent(int fd, const ClipboardContents& contents) {
  if (!WriteAll(fd, std::string(1, kContent) + Length(contents.size()))) {
    return false;
  }
  return std::ranges::all_of(contents, [fd](const ClipboardContents::Entry& entry) {
    return WriteAll(fd, Length(entry.type.size()) + entry.type + Length(entry.bytes->size())) &&
           WriteAll(fd, *entry.bytes);
  });
}

bool ReceiveContent(int fd, ClipboardContents& contents) {
  std::uint64_t count = 0;
  if (!ReadLength(fd, count) || count > (std::uint64_t{1} << 20U)) {
    return false;
  }
  ClipboardContents received;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t size = 0;
    if (!ReadLength(fd, size) || size > LaunchBounds::kGiveBackCap) {
      return false;
    }
    std::string type(size, '\0');
    if (!ReadExactly(fd, type.data(), type.size()) || !ReadLength(fd, size) ||
        size > LaunchBounds::kGiveBackCap) {
      return false;
    }
    std::string bytes(size, '\0');
    if (!ReadExactly(fd, bytes.data(), bytes.size())) {
      return false;
    }
    received.Add(std::move(type), std::move(bytes));
  }
  contents = std::move(received);
  return true;
}

void Answer(char answer) { (void)WriteAll(kSocketFd, std::string_view(&answer, 1)); }

// A process of its own session, with nothing of the launcher's but its
// end of the socket and the lock.
void StandApart(int socket, int lock, const std::string& title) {
  ::setsid();
  // Above every number the moves below put anything at, so that neither is
  // overwritten before it is moved.
  const int high[] = {::fcntl(socket, F_DUPFD, 10), ::fcntl(lock, F_DUPFD, 10)};
  (void)::dup2(high[0], kSocketFd);
  (void)::dup2(high[1], kLockFd);
  CloseDescriptorsFrom(kLockFd + 1);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO && null >= 0; ++fd) {
    (void)::dup2(null, fd);
  }
  if (null > STDERR_FILENO) {
    ::close(null);
  }
  (void)!::chdir("/");
#if defined(__linux__)
  (void)::prctl(PR_SET_NAME, "clipboard-keep");
#endif
  // Its command line too: a pattern meant for launches or watchdogs
  // (pkill -f pollwatch) must not take the user's clipboard with it. The
  // pair says whose launch it keeps the clipboard of.
  SetProcessTitle(title.c_str());
  // Nothing of the caller's dispositions or mask, nor of ours: the
  // defaults, but for a reader that goes away mid-transfer, which must not
  // take us with it.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      (void)std::signal(signal, SIG_DFL);
    }
  }
  (void)std::signal(SIGPIPE, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Whether the clipboard holds this launch's hand-off or nothing at all: as
// a launcher that ended without a word leaves it (its hand-off, until the
// compositor has seen it go). Asked until the deadline where it cannot be
// read, and taken for so then: the content must not be lost.
bool NothingOrOurs(const std::string& handOff, Deadline deadline) {
  for (;;) {
    switch (ClipboardHolding(handOff, deadline)) {
      case HandOffHeld::kNothing:
      case HandOffHeld::kOurs:
        return true;
      case HandOffHeld::kOther:
        return false;
      case HandOffHeld::kUnsent:  // a source whose client has gone: until the compositor clears it
      case HandOffHeld::kUnread:
        break;
    }
    if (steady_clock::now() >= deadline) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Owns kept, then serves it until something else is copied; a copy of the
// hand-off that takes its place is no newer copy of the user's (a manager
// that copies every type may come a moment late with it), and the user's
// content is owned again, kKeeperRetakes times at the most. It ends only
// once it owns nothing: its end would empty a clipboard it holds, so after
// its last retake it serves on until somebody takes the clipboard,
// whatever they hold.
[[noreturn]] void GiveBackAndKeep(std::unique_ptr<WaylandSelectionSource> source,
                                  const ClipboardContents& kept, const std::string& handOff, bool answer) {
  source->Display().SetDeadline(steady_clock::now() + std::chrono::seconds(2));
  const bool owned = source->Own(kept);
  if (answer) {
    Answer(owned || kept.empty() ? kOwned : kNotOwned);
  }
  // Given back: the next launch may take its turn.
  ::close(kLockFd);
  ::close(kSocketFd);
  if (!owned || kept.empty()) {
    ::_exit(0);
  }
  for (int retaken = 0, reconnected = 0;;) {
    source->Display().SetDeadline(Deadline::max());
    const WaylandSelectionSource::Outcome outcome = source->Serve();
    if (outcome == WaylandSelectionSource::Outcome::kWoken) {
      continue;
    }
    if (outcome == WaylandSelectionSource::Outcome::kFailed) {
      // Its connection broke (the compositor dropped it, a reset), and the
      // selection it held went with it: made anew and owned again, where
      // nothing else was copied since.
      if (reconnected == LaunchBounds::kKeeperReconnects) {
        break;
      }
      ++reconnected;
      WaylandSelectionSource::Status status = WaylandSelectionSource::Status::kFailed;
      source = WaylandSelectionSource::Open(steady_clock::now() + std::chrono::seconds(2), status);
      if (!source || !NothingOrOurs(handOff, steady_clock::now() + std::chrono::seconds(2))) {
        break;
      }
      source->Display().SetDeadline(steady_clock::now() + std::chrono::seconds(2));
      if (!source->Own(kept)) {
        break;
      }
      continue;
    }
    if (retaken == LaunchBounds::kKeeperRetakes ||
        !ClipboardHoldsHandOffOf(handOff, steady_clock::now() + std::chrono::seconds(5))) {
      break;
    }
    source->Display().SetDeadline(steady_clock::now() + std::chrono::seconds(2));
    if (!source->Own(kept)) {
      break;
    }
    ++retaken;
  }
  ::_exit(0);
}

[[noreturn]] void Keep(ClipboardContents kept, const std::string& handOff, int socket, int lock) {
  // "WATCHED,TARGET,launch-…": the pair is what a user knows the launch by.
  const std::size_t pairEnd = handOff.find(',', handOff.find(',') + 1);
  StandApart(socket, lock, "clipboard-keep " + handOff.substr(0, pairEnd));
  WaylandSelectionSource::Status status = WaylandSelectionSource::Status::kFailed;
  std::unique_ptr<WaylandSelectionSource> source =
      WaylandSelectionSource::Open(steady_clock::now() + std::chrono::seconds(2), status);
  if (!source) {
    // No keeper, so nothing is taken.
    Answer(status == WaylandSelectionSource::Status::kRefused ? kRefused : kUnreached);
    ::_exit(0);
  }
  source->WakeOn({});
  Answer(kReady);
  for (;;) {
    char word = 0;
    if (!ReadExactly(kSocketFd, &word, 1)) {
      break;
    }
    if (word == kContent) {
      if (!ReceiveContent(kSocketFd, kept)) {
        break;  // cut short: the launcher went while it sent; what came before stays
      }
      Answer(kKept);
    } else if (word == kGiveBack) {
      GiveBackAndKeep(std::move(source), kept, handOff, /*answer=*/true);
    } else {
      ::_exit(0);
    }
  }
  // The launcher ended without a word: its hand-off goes with it, and the
  // content comes back unless something else was copied since.
  if (!NothingOrOurs(handOff, steady_clock::now() + std::chrono::seconds(2))) {
    ::_exit(0);
  }
  GiveBackAndKeep(std::move(source), kept, handOff, /*answer=*/false);
}

// No answer by the deadline, or none ever: the keeper ended first.
constexpr char kNoAnswer = 0;
constexpr char kEnded = 'x';

// The keeper's answer by the deadline.
char AnswerBy(int fd, Deadline deadline) {
  if (!PollUntil(fd, POLLIN, deadline)) {
    return kNoAnswer;
  }
  char answer = 0;
  return ReadExactly(fd, &answer, 1) ? answer : kEnded;
}

}  // namespace

std::unique_ptr<ClipboardKeeper> ClipboardKeeper::Start(const std::string& handOff, int lock,
                                                        std::string& why) {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    why = std::string("no socket for it: ") + std::strerror(errno);
    return nullptr;
  }
  UniqueFd ours(ends[0]);
  UniqueFd theirs(ends[1]);
  (void)std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    why = std::string("no process for it: ") + std::strerror(errno);
    return nullptr;
  }
  if (pid == 0) {
    Keep({}, handOff, theirs.Get(), lock);
  }
  return std::unique_ptr<ClipboardKeeper>(new ClipboardKeeper(pid, std::move(ours)));
}

bool ClipboardKeeper::Ready(Deadline deadline, Refusal& refusal, std::string& why) {
  const char answer = AnswerBy(socket_.Get(), deadline);
  if (answer == kReady) {
    return true;
  }
  // One that ended without a word was ended (the OOM killer, a kill): the
  // system's refusal of what it needed, as much as a refused descriptor.
  refusal = answer == kRefused || answer == kEnded ? Refusal::kSystem : Refusal::kCompositor;
  why = answer == kRefused ? "the system refused its connection a descriptor or memory"
        : answer == kEnded ? "it ended before its connection was up"
                           : "it could not reach the compositor";
  return false;
}

bool ClipboardKeeper::Hold(const ClipboardContents& kept, Deadline deadline) {
  return SendContent(socket_.Get(), kept) && AnswerBy(socket_.Get(), deadline) == kKept;
}

bool ClipboardKeeper::Alive() const {
  // Nothing is to come from it between its answers: a socket that reads
  // now has only its end to say.
  pollfd socket{socket_.Get(), POLLIN, 0};
  return ::poll(&socket, 1, 0) == 0;
}

bool ClipboardKeeper::GiveBack(Deadline deadline) {
  const char word = kGiveBack;
  return WriteAll(socket_.Get(), std::string_view(&word, 1)) && AnswerBy(socket_.Get(), deadline) == kOwned;
}

void ClipboardKeeper::Dismiss() {
  const char word = kNothing;
  (void)WriteAll(socket_.Get(), std::string_view(&word, 1));
  socket_.Reset();
  // It holds nothing: nothing of it is left behind the launch. One still
  // making its connection hears the word once it is made.
  (void)ReapBy(pid_, steady_clock::now() + std::chrono::seconds(3));
}

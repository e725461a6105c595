#include "launch/SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "framework/system/OpenPipe.h"

namespace {

int g_writeEnd = -1;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the handler's

void OnSignal(int signal) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  (void)!::write(g_writeEnd, &byte, 1);
  errno = saved;
}

}  // namespace

Made<std::unique_ptr<SignalPipe>, int> SignalPipe::Catch(std::initializer_list<int> signals) {
  std::unique_ptr<SignalPipe> pipe(new SignalPipe);
  if (!OpenPipe(pipe->readEnd_, pipe->writeEnd_)) {
    return Made<std::unique_ptr<SignalPipe>, int>::Not(errno);
  }
  for (const int fd : {pipe->readEnd_.Get(), pipe->writeEnd_.Get()}) {
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  g_writeEnd = pipe->writeEnd_.Get();
  pipe->signals_.assign(signals.begin(), signals.end());
  for (const int signal : signals) {
    struct sigaction was {};
    (void)::sigaction(signal, nullptr, &was);
    // SIGCHLD ignored is no choice about signals but about children: the
    // kernel would reap ours unasked, and its number could pass to another
    // process before we signal it.
    if (was.sa_handler == SIG_IGN && signal != SIGCHLD) {
      continue;
    }
    struct sigaction caught {};
    caught.sa_handler = OnSignal;
    sigemptyset(&caught.sa_mask);
    caught.sa_flags = SA_RESTART | (signal == SIGCHLD ? SA_NOCLDSTOP : 0);
    (void)::sigaction(signal, &caught, nullptr);
  }
  // Blocked by the caller is no choice of its: a launcher that cannot be
  // stopped, or cannot see its child end, would be a worse one.
  sigset_t unblocked;
  sigemptyset(&unblocked);
  for (const int signal : signals) {
    sigaddset(&unblocked, signal);
  }
  (void)::sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  return pipe;
}

SignalPipe::~SignalPipe() {
  for (const int signal : signals_) {
    struct sigaction was {};
    (void)::sigaction(signal, nullptr, &was);
    if (was.sa_handler == OnSignal) {
      (void)std::signal(signal, SIG_DFL);
    }
  }
  g_writeEnd = -1;
}

int SignalPipe::Take(std::initializer_list<int> wanted) {
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = ::read(readEnd_.Get(), &byte, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n != 1) {
      break;
    }
    if (caught_ == 0 && std::find(wanted.begin(), wanted.end(), byte) != wanted.end()) {
      caught_ = byte;
    }
  }
  return caught_;
}

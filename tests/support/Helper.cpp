#include "Helper.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* kRoleFlag = "--play-test-process";

const char* g_record = nullptr;
bool g_stubborn = false;

void OnTerm(int /*signal*/) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t ns =
      static_cast<std::uint64_t>(now.tv_sec) * 1000000000U + static_cast<std::uint64_t>(now.tv_nsec);
  char line[32];
  std::size_t at = sizeof line;
  line[--at] = '\n';
  do {
    line[--at] = static_cast<char>('0' + ns % 10);
    ns /= 10;
  } while (ns != 0);
  const int fd = ::open(g_record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!::write(fd, line + at, sizeof line - at);
    ::close(fd);
  }
  if (!g_stubborn) {
    ::_exit(0);
  }
}

}  // namespace

std::vector<std::string> TargetArgv(bool stubborn, const std::filesystem::path& record,
                                    const std::filesystem::path& ready) {
  return {std::filesystem::read_symlink("/proc/self/exe").string(), kRoleFlag,
          stubborn ? "stubborn" : "target", record.string(), ready.string()};
}

std::optional<int> PlayRoleIfAsked(int argc, char** argv) {
  if (argc != 5 || std::strcmp(argv[1], kRoleFlag) != 0) {
    return std::nullopt;
  }
  g_stubborn = std::strcmp(argv[2], "stubborn") == 0;
  g_record = argv[3];
  struct sigaction action {};
  action.sa_handler = OnTerm;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  const int ready = ::open(argv[4], O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (ready < 0) {
    return 2;
  }
  ::close(ready);
  for (;;) {
    ::pause();
  }
}

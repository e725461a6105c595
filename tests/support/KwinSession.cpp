#include "tests/support/KwinSession.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace {

std::string LastLines(const std::string& text, int count) {
  std::size_t from = text.size();
  for (int line = 0; line <= count && from > 0; ++line) {
    from = text.rfind('\n', from - 1);
    if (from == std::string::npos) {
      return text;
    }
  }
  return text.substr(from + 1);
}

}  // namespace

KwinSession::KwinSession() {
  // kwin_wayland ships with a file capability (cap_sys_resource), which a
  // sandbox whose bounding set lacks it refuses to exec at all; a copy
  // without it runs the same.
  const std::filesystem::path installed = "/usr/bin/kwin_wayland";
  if (!std::filesystem::exists(installed)) {
    throw NotHere("kwin_wayland is not installed (Debian's kwin-wayland)");
  }
  const auto kwin = user_.Dir().Path() / "kwin_wayland";
  std::filesystem::copy_file(installed, kwin);
  if (::chown(kwin.c_str(), user_.Uid(), user_.Gid()) != 0) {
    throw std::runtime_error("cannot hand the KWin binary over");
  }
  std::vector<std::string> argv = user_.Prefix({}, {}, false, {});
  argv.insert(argv.end(), {"dbus-run-session", "--", kwin.string(), "--virtual", "--xwayland", "--socket",
                           waylandDisplay_});
  kwin_ = std::make_unique<ChildProcess>(argv, user_.Dir().Path() / "kwin.out",
                                         user_.Dir().Path() / "kwin.err", -1, /*ownGroup=*/true);
  const bool up = WaitUntil(
      [&] {
        xDisplay_ = user_.XWaylandDisplayIn(kwin_->Pid());
        return std::filesystem::exists(std::filesystem::path(user_.RuntimeDir()) / waylandDisplay_) &&
               !xDisplay_.empty();
      },
      std::chrono::seconds(30));
  if (!up) {
    throw std::runtime_error("KWin did not come up within 30 s; its log ends:\n" + LastLines(Log(), 20));
  }
  // At work: its XWayland takes a client, which KWin starts only once its
  // own start-up is done (KWin 6: only once a client comes, this one; on
  // a fresh system its first start, with nothing cached, takes longer).
  std::vector<std::string> probe = Prefix(true);
  probe.insert(probe.end(), {"timeout", "10", "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
  if (!WaitUntil(
          [&] {
            int status = -1;
            RunCommand(probe, &status);
            return status == 0;
          },
          std::chrono::seconds(45))) {
    throw std::runtime_error("KWin's XWayland did not answer within 45 s; KWin's log ends:\n" +
                             LastLines(Log(), 20));
  }
}

std::vector<std::string> KwinSession::Prefix(bool withX, const std::vector<std::string>& extra) const {
  return user_.Prefix(waylandDisplay_, xDisplay_, withX, extra);
}

std::string KwinSession::Log() const { return ReadFile(user_.Dir().Path() / "kwin.err"); }

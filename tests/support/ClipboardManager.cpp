#include "tests/support/ClipboardManager.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/Session.h"

namespace {

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

}  // namespace

ClipboardManager::ClipboardManager(Kind kind)
    : kind_(kind), probe_(kind == Kind::kCopyq ? "probe for copyq" : "probe for diodon") {
  const char* program = kind == Kind::kCopyq ? "copyq" : "diodon";
  std::filesystem::create_directories(home_.Path() / "run");
  ::chmod((home_.Path() / "run").c_str(), 0700);
  std::vector<std::string> argv = Env();
  argv.insert(argv.end(), {"dbus-run-session", "--", program});
  manager_ = std::make_unique<ChildProcess>(argv, home_.Path() / "out", home_.Path() / "err", -1,
                                            /*ownGroup=*/true);

  // At work: a text copied by an owner that stays and then goes is one the
  // manager has taken in. It may take a moment to start watching.
  const auto file = home_.Write("probe", probe_);
  bool atWork = false;
  for (int attempt = 0; attempt < 10 && !atWork; ++attempt) {
    ChildProcess owner({"sh", "-c", "exec xsel --clipboard --input --nodetach < '" + file.string() + "'"});
    WaitUntil([&] { return Session::ClipboardText() == probe_; }, std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the manager's turn to ask
    owner.KillAndReap(SIGTERM);
    atWork = WaitUntil([&] { return Keeps(probe_); }, std::chrono::seconds(3));
  }
  if (!atWork) {
    throw std::runtime_error(std::string(program) + " did not take the probe in: " + Log());
  }
}

std::vector<std::string> ClipboardManager::Env() const {
  const std::string home = home_.Path().string();
  // All of its own, temporary files included: copyq finds a running
  // server of the same user through a socket there, and would hand its
  // work to another test's.
  return {"env",
          "HOME=" + home,
          "XDG_CONFIG_HOME=" + home + "/config",
          "XDG_DATA_HOME=" + home + "/data",
          "XDG_CACHE_HOME=" + home + "/cache",
          "XDG_RUNTIME_DIR=" + home + "/run",
          "TMPDIR=" + home + "/run"};
}

std::vector<std::string> ClipboardManager::History() const {
  std::vector<std::string> items;
  if (kind_ != Kind::kCopyq) {
    return items;
  }
  std::vector<std::string> count = Env();
  count.insert(count.end(), {"timeout", "5", "copyq", "count"});
  const int size = std::atoi(RunCommand(count).c_str());
  for (int row = 0; row < size; ++row) {
    std::vector<std::string> read = Env();
    read.insert(read.end(), {"timeout", "5", "copyq", "read", std::to_string(row)});
    items.push_back(Trimmed(RunCommand(read)));
  }
  return items;
}

bool ClipboardManager::Keeps(const std::string& text) const {
  if (Session::ClipboardText() == text) {
    return true;
  }
  for (const std::string& item : History()) {
    if (item == text) {
      return true;
    }
  }
  return false;
}

std::string ClipboardManager::Log() const { return ReadFile(home_.Path() / "err"); }

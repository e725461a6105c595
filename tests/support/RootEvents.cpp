#include "tests/support/RootEvents.h"

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <string>

RootEvents::RootEvents()
    : xev_(std::make_unique<ChildProcess>(
          std::vector<std::string>{"xev", "-root", "-event", "substructure", "-event", "property"},
          dir_.Path() / "events")) {}

bool RootEvents::WaitUntilListening() {
  // A property of the root window, set until xev reports the change: from
  // then on it sees every event there.
  return WaitUntil(
      [&] {
        RunCommand(
            {"xprop", "-root", "-f", "POLLWATCH_TEST_PING", "8s", "-set", "POLLWATCH_TEST_PING", "ping"});
        return ReadFile(dir_.Path() / "events").find("PropertyNotify") != std::string::npos;
      },
      std::chrono::seconds(30));
}

std::vector<WindowGeometry> RootEvents::Maps() const {
  // xev prints one event a paragraph; the window it is about is the last
  // "window 0x…" in it, and a geometry reads "(x,y), width w, height h".
  static const std::regex kWindow(R"(window (0x[0-9a-f]+))");
  static const std::regex kGeometry(R"(\((-?\d+),(-?\d+)\), width (\d+), height (\d+))");
  std::map<WindowId, WindowGeometry> known;
  std::vector<WindowGeometry> maps;
  std::istringstream text(ReadFile(dir_.Path() / "events"));
  std::string paragraph;
  auto take = [&] {
    std::smatch match;
    WindowId window = 0;
    for (auto at = paragraph.cbegin(); std::regex_search(at, paragraph.cend(), match, kWindow);
         at = match.suffix().first) {
      window = std::stoul(match[1].str(), nullptr, 16);
    }
    WindowGeometry& geometry = known[window];
    geometry.id = window;
    if (std::regex_search(paragraph, match, kGeometry) &&
        (paragraph.starts_with("CreateNotify") || paragraph.starts_with("ConfigureNotify"))) {
      geometry.x = std::stoi(match[1].str());
      geometry.y = std::stoi(match[2].str());
      geometry.width = std::stoi(match[3].str());
      geometry.height = std::stoi(match[4].str());
    } else if (paragraph.starts_with("MapNotify")) {
      geometry.mapped = true;
      maps.push_back(geometry);
    }
    paragraph.clear();
  };
  for (std::string line; std::getline(text, line);) {
    if (line.empty()) {
      take();
    } else {
      paragraph += line + "\n";
    }
  }
  take();
  return maps;
}

#include "WaylandOwner.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "TempDir.h"
#include "WaylandDisplay.h"
#include "WaylandSelectionSource.h"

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
  return {std::filesystem::read_symlink("/proc/self/exe").string(), "--play-test-process", "wayland-owner",
          planFile.string(), ready.string()};
}

int PlayWaylandOwner(const char* planFile, const char* ready) {
  ClipboardContents contents;
  std::ifstream in(planFile);
  for (std::string type, path; in >> type >> path;) {
    contents.Add(type, ReadFile(path));
  }
  WaylandSelectionSource::Status status = WaylandSelectionSource::Status::kNoRoute;
  const auto source =
      WaylandSelectionSource::Open(std::chrono::steady_clock::now() + std::chrono::seconds(5), status);
  if (!source || !source->Own(std::move(contents))) {
    return 2;
  }
  std::ofstream(ready) << "owned\n";
  source->Display().SetDeadline(Deadline::max());
  while (source->Serve() == WaylandSelectionSource::Outcome::kWoken) {
  }
  return 0;
}

#include "ProcessTitle.h"

#include <algorithm>
#include <cstring>

namespace {

struct Area {
  char* begin = nullptr;
  char* end = nullptr;  // one past the last argument's NUL
};

Area& TheArea() {
  static Area area;
  return area;
}

}  // namespace

void KeepProcessTitleArea(int argc, char** argv) {
  if (argc <= 0 || argv == nullptr || argv[0] == nullptr) {
    return;
  }
  Area& area = TheArea();
  area.begin = argv[0];
  area.end = argv[0] + std::strlen(argv[0]) + 1;
  // The strings the kernel laid out follow one another; one that does not
  // (changed by someone since) ends the area.
  for (int i = 1; i < argc && argv[i] == area.end; ++i) {
    area.end = argv[i] + std::strlen(argv[i]) + 1;
  }
}

void SetProcessTitle(const char* title) {
  const Area& area = TheArea();
  if (area.begin == nullptr) {
    return;
  }
  const auto room = static_cast<std::size_t>(area.end - area.begin);
  const std::size_t length = std::min(std::strlen(title), room - 1);
  std::memcpy(area.begin, title, length);
  std::memset(area.begin + length, 0, room - length);
}

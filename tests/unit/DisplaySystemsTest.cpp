#include "framework/system/DisplaySystems.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ScopedEnv.h"

namespace {

using Order = std::vector<DisplaySystem>;
constexpr DisplaySystem kX = DisplaySystem::kX11;
constexpr DisplaySystem kW = DisplaySystem::kWayland;

// Each use takes only the systems the session names, an empty variable
// naming none, in its own order: the window and the hand-off X first, the
// unfocused read Wayland first.
TEST(DisplaySystemsTest, EachUseTakesTheNamedSystemsInItsOrder) {
  const struct {
    const char* name;
    std::optional<std::string> display;
    std::optional<std::string> wayland;
    Order window, reading, handOff;
  } rows[] = {
      {"neither", std::nullopt, std::nullopt, {}, {}, {}},
      {"both empty", "", "", {}, {}, {}},
      {"X alone", ":5", std::nullopt, {kX}, {kX}, {kX}},
      {"Wayland alone", std::nullopt, "wayland-1", {kW}, {kW}, {kW}},
      {"Wayland, DISPLAY empty", "", "wayland-1", {kW}, {kW}, {kW}},
      {"XWayland beside its compositor", ":0", "wayland-0", {kX, kW}, {kW, kX}, {kX, kW}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ScopedEnv display("DISPLAY", row.display);
    const ScopedEnv wayland("WAYLAND_DISPLAY", row.wayland);
    EXPECT_EQ(DisplaysFor(DisplayUse::kWindow), row.window);
    EXPECT_EQ(DisplaysFor(DisplayUse::kReading), row.reading);
    EXPECT_EQ(DisplaysFor(DisplayUse::kHandOff), row.handOff);
  }
}

}  // namespace

// The clipboard where the toolkit alone reads it (the offscreen platform
// here, macOS or Windows elsewhere): the hand-off's type before any text,
// and nothing but the type where it alone is asked for.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/clipboard/Clipboard.h"
#include "handoff/HandOff.h"

namespace {

enum class Asked { kTextOnly, kTypeFirst, kTypeAlone, kTypeAloneElsewhere };

// Each read uses a new Clipboard, so what one row asked for cannot carry over to the next.
std::optional<std::string> Read(Asked asked) {
  Clipboard clipboard;
  switch (asked) {
    case Asked::kTextOnly:
      break;
    case Asked::kTypeFirst:
      clipboard.PreferTextType(HandOff::kType);
      break;
    case Asked::kTypeAlone:
      clipboard.RequireTextType(HandOff::kType, "CLIPBOARD");
      break;
    case Asked::kTypeAloneElsewhere:
      // The type is asked for on a selection other than CLIPBOARD. The read has to fail even
      // though the clipboard holds that type, rather than answer from the wrong place.
      clipboard.RequireTextType(HandOff::kType, "POLLWATCH_HANDOFF");
      break;
  }
  return clipboard.Text();
}

TEST(ToolkitClipboardTest, TheHandOffsTypeComesBeforeAnyText) {
  // The two formats hold different texts, "9,9" and "123,456", so the text read tells which format
  // it came from. An empty clipboard reads as an empty string, which is not the same as a failed
  // read.
  const struct {
    const char* name;
    std::vector<std::pair<QString, QByteArray>> held;
    Asked asked;
    std::optional<std::string> read;  // nothing: the read fails
  } cases[] = {
      {"the type beside text",
       {{"text/plain", "9,9"}, {HandOff::kType, "123,456"}},
       Asked::kTypeFirst,
       "123,456"},
      {"text alone", {{"text/plain", "9,9"}}, Asked::kTypeFirst, "9,9"},
      {"the type not asked for",
       {{"text/plain", "9,9"}, {HandOff::kType, "123,456"}},
       Asked::kTextOnly,
       "9,9"},
      {"the type alone asked for, and there",
       {{"text/plain", "9,9"}, {HandOff::kType, "123,456"}},
       Asked::kTypeAlone,
       "123,456"},
      {"the type alone asked for, text there", {{"text/plain", "9,9"}}, Asked::kTypeAlone, std::nullopt},
      {"an X selection of its own, and no X reader",
       {{HandOff::kType, "123,456"}},
       Asked::kTypeAloneElsewhere,
       std::nullopt},
      {"nothing held", {}, Asked::kTypeFirst, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* data = new QMimeData;  // the clipboard's to delete
    for (const auto& [type, bytes] : c.held) {
      data->setData(type, bytes);
    }
    // This replaces what the row before had put there; the last row does so with data that holds
    // no format at all.
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_EQ(Read(c.asked), c.read);
  }
  // The clipboard belongs to the whole process, so it is emptied for the tests that follow.
  QGuiApplication::clipboard()->clear();
}

}  // namespace

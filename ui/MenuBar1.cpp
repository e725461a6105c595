#include "ui/MenuBar1.h"

#include <optional>
#include <string>
#include <utility>

#include "framework/toolkit/NilObjectException.h"
#include "framework/toolkit/QuitMenuItem.h"

namespace {

std::shared_ptr<class MenuBar1>& Shared() {
  static std::shared_ptr<class MenuBar1> menuBar;
  return menuBar;
}

// Every setting is made before the item is appended anywhere.
template <class Item = MenuItem>
std::shared_ptr<Item> SetUp(std::string name, std::string text, std::optional<std::string> shortcut) {
  auto item = std::make_shared<Item>();
  item->SetName(std::move(name));
  item->SetAutoEnable(true);
  item->SetText(std::move(text));
  // An empty shortcut is still set, as for EditClear; with nullopt the setter is not called at
  // all.
  if (shortcut) {
    item->SetKeyboardShortcut(std::move(*shortcut));
  }
  return item;
}

}  // namespace

void MenuBar1::Constructor() {
  Untitled0();
  Untitled1();
}

void MenuBar1::Untitled0() {
  Append(SetUp("FileMenu", "&File", ""));
  // The menu is looked up by name, so it must have been appended first.
  Require(Child("FileMenu")).Append(SetUp<QuitMenuItem>("FileQuit", "&Quit", "Cmd+Q"));
}

void MenuBar1::Untitled1() {
  Append(SetUp("EditMenu", "&Edit", ""));
  struct Row {
    const char* name;
    const char* text;
    std::optional<std::string> shortcut;  // none: the separators never get one
  };
  const Row rows[] = {
      {"EditUndo", "&Undo", "Cmd+Z"},       {"UntitledMenu1", "-", std::nullopt},
      {"EditCut", "Cu&t", "Cmd+X"},         {"EditCopy", "&Copy", "Cmd+C"},
      {"EditPaste", "&Paste", "Cmd+V"},     {"EditClear", "&Delete", ""},
      {"UntitledMenu0", "-", std::nullopt}, {"EditSelectAll", "Select &All", "Cmd+A"},
  };
  for (const Row& row : rows) {
    auto item = SetUp(row.name, row.text, row.shortcut);
    Require(Child("EditMenu")).Append(item);
  }
}

std::shared_ptr<class MenuBar1> MenuBar1() {
  if (!Shared()) {
    auto menuBar = std::make_shared<class MenuBar1>();
    menuBar->Constructor();
    // Stored after Constructor returns, so if that throws, the next call starts again from an
    // empty pointer.
    Shared() = std::move(menuBar);
  }
  return Shared();
}

// A holder of the old pointer keeps that bar alive, while a later MenuBar1() call builds a new
// one.
void ReleaseMenuBar1() { Shared().reset(); }

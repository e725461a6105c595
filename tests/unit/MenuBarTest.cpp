/*
 * Checks the program's menu tree, the Qt menu bar that mirrors it, and what choosing its items
 * does. kTree lists the expected items depth first, and both the tree and the Qt actions are
 * flattened in that order, so row i describes item i in either. Other tests cover the sharing of
 * the one bar, the spelling of shortcuts and the window's lookups by name. The QuitTest cases run
 * the event loop over a fake ps and kill, whose record of calls must stay empty.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/StartUp.h"
#include "framework/toolkit/NilObjectException.h"
#include "framework/toolkit/QuitMenuItem.h"
#include "framework/toolkit/ShortcutText.h"
#include "tests/support/FakeCommands.h"
#include "tests/unit/ProgramFixture.h"
#include "ui/MenuBar1.h"
#include "ui/PollingWindow.h"

namespace {

class MenuBarTest : public ProgramFixture {};

// One expected menu item. An empty parent marks a top menu: its parent is the bar itself, whose
// name is empty.
struct ItemRow {
  const char* name;
  bool quitItem;
  const char* parent;
  const char* text;
  // An empty text is a shortcut that was set to nothing, as on FileMenu, and does not compare
  // equal to nullopt, which the separators have.
  std::optional<std::string> shortcut;  // nullopt: never set
};

// The order matters: rows are matched by index, and TheWindowShowsTheTree also names rows 1
// (FileQuit) and 10 (EditSelectAll) by number.
const ItemRow kTree[] = {
    {"FileMenu", false, "", "&File", ""},
    {"FileQuit", true, "FileMenu", "&Quit", "Cmd+Q"},
    {"EditMenu", false, "", "&Edit", ""},
    {"EditUndo", false, "EditMenu", "&Undo", "Cmd+Z"},
    {"UntitledMenu1", false, "EditMenu", "-", std::nullopt},
    {"EditCut", false, "EditMenu", "Cu&t", "Cmd+X"},
    {"EditCopy", false, "EditMenu", "&Copy", "Cmd+C"},
    {"EditPaste", false, "EditMenu", "&Paste", "Cmd+V"},
    {"EditClear", false, "EditMenu", "&Delete", ""},
    {"UntitledMenu0", false, "EditMenu", "-", std::nullopt},
    {"EditSelectAll", false, "EditMenu", "Select &All", "Cmd+A"},
};

// Appends each child and then what lies below it, so FileMenu is followed by FileQuit and then by
// EditMenu. The item passed in is not added itself.
void Flatten(const std::shared_ptr<MenuItem>& item, std::vector<std::shared_ptr<MenuItem>>& out) {
  for (std::size_t i = 0; i < item->Count(); ++i) {
    out.push_back(item->Item(i));
    Flatten(item->Item(i), out);
  }
}

TEST_F(MenuBarTest, TheTreeHoldsTheItemsInOrder) {
  std::vector<std::shared_ptr<MenuItem>> items;
  Flatten(MenuBar1(), items);
  // Stops the test on a mismatch, since the loop below indexes kTree by the item's position.
  ASSERT_EQ(items.size(), std::size(kTree));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemRow& row = kTree[i];
    const MenuItem& item = *items[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(item.Name(), row.name);
    EXPECT_EQ(dynamic_cast<const QuitMenuItem*>(&item) != nullptr, row.quitItem);
    const auto parent = item.Parent();
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->Name(), row.parent);
    EXPECT_EQ(*row.parent == '\0', parent == MenuBar1());
    EXPECT_EQ(item.Text(), row.text);
    EXPECT_EQ(item.KeyboardShortcut(), row.shortcut);
    EXPECT_TRUE(item.AutoEnable());
  }
}

TEST_F(MenuBarTest, OneBarIsBuiltOnceAndSharedByApplicationAndWindow) {
  StartUp();
  const auto bar = MenuBar1();
  EXPECT_EQ(MenuBar1(), bar);
  EXPECT_EQ(bar->Count(), 2U);
  // The eight include the two separators.
  EXPECT_EQ(bar->Child("EditMenu")->Count(), 8U);
  EXPECT_EQ(App().MenuBar(), bar);
  EXPECT_EQ(PollingWindow()->MenuBar(), bar);
  // The old bar is still held by the local pointer, so the new one cannot come to lie at the same
  // address and pass for it.
  ReleaseMenuBar1();
  EXPECT_NE(MenuBar1(), bar);  // released, so the next use builds anew
}

// The toolkit's menu bar mirrors the tree: menus, captions with their
// mnemonics, separators, shortcuts and enabled state.
TEST_F(MenuBarTest, TheWindowShowsTheTree) {
  StartUp();
  QMainWindow* widget = PollingWidget();
  ASSERT_NE(widget, nullptr);
  QMenuBar* bar = widget->menuBar();
  ASSERT_FALSE(bar->isHidden());  // the window itself waits for Open
  std::vector<QAction*> actions;
  // Takes each top menu before its own actions, which matches the row order for a tree two levels
  // deep. Each top action must carry a menu, as menu() is dereferenced unchecked.
  for (QAction* menu : bar->actions()) {
    actions.push_back(menu);
    for (QAction* action : menu->menu()->actions()) {
      actions.push_back(action);
    }
  }
  ASSERT_EQ(actions.size(), std::size(kTree));
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const ItemRow& row = kTree[i];
    const QAction& action = *actions[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(action.isSeparator(), std::string(row.text) == "-");
    // In the tree "-" is what marks a separator, so it is not expected as a caption on the Qt
    // side.
    if (!action.isSeparator()) {
      EXPECT_EQ(action.text().toStdString(), row.text);
    }
    EXPECT_EQ(action.menu() != nullptr, *row.parent == '\0');
    EXPECT_EQ(action.shortcut(), QKeySequence::fromString(
                                     QString::fromStdString(PortableShortcutText(row.shortcut.value_or(""))),
                                     QKeySequence::PortableText));
    EXPECT_TRUE(action.isEnabled());
  }
  // The loop gets its expected shortcuts from PortableShortcutText, so a wrong mapping could agree
  // with itself there. These two spell the keys out instead.
  EXPECT_EQ(actions[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_EQ(actions[10]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
}

TEST_F(MenuBarTest, ShortcutTextsMapCmdToTheCommandKey) {
  struct Case {
    const char* text;
    const char* portable;
  };
  // Cmd is replaced as a whole word wherever it stands, so "Cmdx" is left alone. In "Cmd++" the
  // last plus is the key itself and has to survive.
  const Case cases[] = {
      {"Cmd+Q", "Ctrl+Q"},
      {"Cmd+Shift+Z", "Ctrl+Shift+Z"},
      {"", ""},
      {"F5", "F5"},
      {"Cmd++", "Ctrl++"},
      {"Shift+Cmd+A", "Shift+Ctrl+A"},
      {"Cmdx+Q", "Cmdx+Q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PortableShortcutText(c.text), c.portable);
  }
}

TEST_F(MenuBarTest, TheWindowAccessorsFindEveryItemByName) {
  const auto window = PollingWindow();
  using Accessor = std::shared_ptr<MenuItem> (PollingWindow::*)();
  const std::pair<const char*, Accessor> accessors[] = {
      {"EditMenu", &PollingWindow::EditMenu},
      {"EditSelectAll", &PollingWindow::EditSelectAll},
      {"UntitledMenu0", &PollingWindow::UntitledMenu0},
      {"EditClear", &PollingWindow::EditClear},
      {"EditPaste", &PollingWindow::EditPaste},
      {"EditCopy", &PollingWindow::EditCopy},
      {"EditCut", &PollingWindow::EditCut},
      {"UntitledMenu1", &PollingWindow::UntitledMenu1},
      {"EditUndo", &PollingWindow::EditUndo},
      {"FileMenu", &PollingWindow::FileMenu},
  };
  for (const auto& [name, accessor] : accessors) {
    SCOPED_TRACE(name);
    // The window is dereferenced first because shared_ptr has no ->* operator.
    const auto item = ((*window).*accessor)();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Name(), name);
  }
  ASSERT_NE(window->FileQuit(), nullptr);
  EXPECT_EQ(window->FileQuit()->Name(), "FileQuit");
  // The accessor must hand out the bar's own item, not a copy.
  EXPECT_EQ(window->EditCopy(), MenuBar1()->FindItem("EditCopy"));
  EXPECT_EQ(window->EditCopy()->Parent(), window->EditMenu());
  EXPECT_EQ(MenuBar1()->FindItem("NoSuchItem"), nullptr);
  EXPECT_EQ(MenuBar1()->Child("EditCopy"), nullptr);  // a grandchild, not a child

  // Without a bar the accessors throw, whereas FindItem on a bar answers an unknown name with
  // null.
  window->SetMenuBar(nullptr);
  EXPECT_THROW(window->EditCopy(), NilObjectException);
  EXPECT_THROW(window->FileQuit(), NilObjectException);
}

// Quit by menu or by key ends the loop with 0 and runs no supervision step,
// even with a watched process gone and a target listed.
class QuitTest : public MenuBarTest {
 protected:
  // The clipboard names 100 as watched and 200 as target, and the listing leaves 100 out. A
  // supervision step would therefore show up as a call in fake_, which is what lets the tests take
  // an empty record as proof that none ran.
  void SetUp() override {
    fake_.Ps("  PID CMD\n  200 target\n");
    fake_.Kill();
    QGuiApplication::clipboard()->setText("100,200");
    StartUp();
  }
  FakeCommands fake_;  // NOLINT(misc-non-private-member-variables-in-classes)
};

TEST_F(QuitTest, ChoosingQuitEndsTheLoopWithZero) {
  // The zero timer waits for the loop to turn, so the item is triggered inside the run. The action
  // is found by its object name, which is the menu item's name.
  QTimer::singleShot(0, [] { PollingWidget()->findChild<QAction*>("FileQuit")->trigger(); });
  EXPECT_EQ(Application::RunEventLoop(), 0);
  EXPECT_TRUE(fake_.Calls().empty());
}

TEST_F(QuitTest, CtrlQEndsTheLoopWithZero) {
  // Posted from inside the loop, so it comes after Open, once the window is
  // on show.
  QTimer::singleShot(0, [] {
    QTimer::singleShot(0, [] {
      QMainWindow* widget = PollingWidget();
      widget->activateWindow();
      // The shortcut needs an active window, so no key is sent to one that never became active.
      if (QTest::qWaitForWindowActive(widget)) {
        QTest::keyClick(widget, Qt::Key_Q, Qt::ControlModifier);
      }
    });
  });
  // Ends the run with 99 in that case, so that the test fails instead of hanging.
  QTimer::singleShot(5000, [] { App().Quit(99); });  // the key went nowhere
  EXPECT_EQ(Application::RunEventLoop(), 0);
  EXPECT_TRUE(fake_.Calls().empty());
}

TEST_F(QuitTest, EditItemsRunNothingOfTheProgram) {
  QTimer::singleShot(0, [] {
    for (const char* name : {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"}) {
      PollingWidget()->findChild<QAction*>(name)->trigger();
    }
    // The first quit is the one that counts, so had an item above quit with another code, the run
    // would not return 7.
    App().Quit(7);
  });
  EXPECT_EQ(Application::RunEventLoop(), 7);
  EXPECT_TRUE(fake_.Calls().empty());
}

}  // namespace

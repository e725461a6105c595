#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One entry of a menu tree: a menu, a command or a separator ("-").
//
// The tree is plain data. A window that shows it builds its toolkit menus
// from it, so one tree can serve several owners at once.
class MenuItem : public std::enable_shared_from_this<MenuItem> {
 public:
  MenuItem() = default;
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;
  MenuItem(MenuItem&&) = delete;
  MenuItem& operator=(MenuItem&&) = delete;
  virtual ~MenuItem() = default;

  [[nodiscard]] const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // The caption, "&" marking the mnemonic; "-" makes a separator.
  [[nodiscard]] const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  [[nodiscard]] bool IsSeparator() const { return text_ == "-"; }

  // Empty when never set; set to the empty text, it means no shortcut too.
  [[nodiscard]] const std::optional<std::string>& KeyboardShortcut() const { return shortcut_; }
  void SetKeyboardShortcut(std::string shortcut) { shortcut_ = std::move(shortcut); }

  // True: the item is enabled.
  [[nodiscard]] bool AutoEnable() const { return autoEnable_; }
  void SetAutoEnable(bool autoEnable) { autoEnable_ = autoEnable; }

  // Adds item after the last child.
  void Append(const std::shared_ptr<MenuItem>& item);
  [[nodiscard]] std::size_t Count() const { return children_.size(); }
  [[nodiscard]] std::shared_ptr<MenuItem> Item(std::size_t index) const;
  [[nodiscard]] std::shared_ptr<MenuItem> Parent() const { return parent_.lock(); }

  // The direct child of that name, or null.
  [[nodiscard]] std::shared_ptr<MenuItem> Child(std::string_view name) const;
  // The first item of that name below this one at any depth, or null.
  [[nodiscard]] std::shared_ptr<MenuItem> FindItem(std::string_view name) const;

  // What choosing the item does: nothing, unless a subclass says otherwise.
  virtual void Action() {}

 private:
  std::string name_;
  std::string text_;
  std::optional<std::string> shortcut_;
  bool autoEnable_ = true;
  std::vector<std::shared_ptr<MenuItem>> children_;
  std::weak_ptr<MenuItem> parent_;
};

#include "framework/toolkit/MenuItem.h"

#include "framework/toolkit/NilObjectException.h"

void MenuItem::Append(const std::shared_ptr<MenuItem>& item) {
  // A null item throws here, before the list changes, so the searches below can dereference each
  // child unchecked.
  Require(item).parent_ = weak_from_this();
  children_.push_back(item);
}

std::shared_ptr<MenuItem> MenuItem::Item(std::size_t index) const {
  return index < children_.size() ? children_[index] : nullptr;
}

std::shared_ptr<MenuItem> MenuItem::Child(std::string_view name) const {
  for (const auto& child : children_) {
    if (child->name_ == name) {
      return child;
    }
  }
  return nullptr;
}

std::shared_ptr<MenuItem> MenuItem::FindItem(std::string_view name) const {
  for (const auto& child : children_) {
    if (child->name_ == name) {
      return child;
    }
    // Depth first: a match inside an earlier child wins over a later direct child.
    if (auto found = child->FindItem(name)) {
      return found;
    }
  }
  return nullptr;
}

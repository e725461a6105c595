#pragma once

#include <optional>
#include <utility>

// What a call made, or why not: the one shape for a result whose failure
// a caller reports in its own words, the reason kept until then. Why is
// the reason's kind: an errno, a status, a text.
// What a call that makes nothing of its own returns where done: it is the
// Made<Done, Why> of a call that may fail, and why.
struct Done {};

template <class T, class Why>
class Made {
 public:
  // Made: the call's result.
  Made(T made)
      : made_(std::move(made)) {}  // NOLINT(google-explicit-constructor): a result reads as what it holds
  // Not made, and why.
  [[nodiscard]] static Made Not(Why why) {
    Made none;
    none.why_ = std::move(why);
    return none;
  }

  explicit operator bool() const { return made_.has_value(); }
  T& operator*() { return *made_; }
  const T& operator*() const { return *made_; }
  T* operator->() { return &*made_; }
  const T* operator->() const { return &*made_; }
  // Why it was not made; the reason's default where it was.
  [[nodiscard]] const Why& WhyNot() const { return why_; }

 private:
  Made() = default;

  std::optional<T> made_;
  Why why_{};
};

#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// For a table of cases run as a parameterised test: a row whose struct has
// a `name` gives its test that name (CaseName) and is printed as it. A test
// file brings the printer in with `using casetable::operator<<;` in its own
// namespace, where gtest's lookup of a row's printer looks.
namespace casetable {

template <class Case>
concept Named = requires(const Case& c) {
  std::string(c.name);
};

template <Named Case>
std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << c.name;
}

}  // namespace casetable

struct CaseName {
  template <casetable::Named Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

#pragma once

#include <memory>
#include <stdexcept>

// Raised when the program uses an object that is not there.
class NilObjectException : public std::runtime_error {
 public:
  NilObjectException();
};

// Dereferences a possibly null reference the way the framework promises:
// a null one raises NilObjectException instead of crashing.
template <class T>
T& Require(const std::shared_ptr<T>& object) {
  if (!object) {
    throw NilObjectException();
  }
  return *object;
}

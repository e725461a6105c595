#include "framework/toolkit/NilObjectException.h"

NilObjectException::NilObjectException() : std::runtime_error("NilObjectException") {}

#pragma once

#include <string>
#include <utility>
#include <vector>

// A clipboard's whole content: each type it offers (a MIME type) with its
// bytes, as they stand, in the order offered.
using ClipboardContents = std::vector<std::pair<std::string, std::string>>;

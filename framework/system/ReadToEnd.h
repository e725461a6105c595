#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Appends everything fd yields until EOF to out, EINTR retried. Before each
// read, ready (when given) may wait for the descriptor, and gives up by
// returning false. False on a read error, when ready gave up, or once out
// would hold more than limit bytes: out then holds what came before (at
// most limit + 1 bytes).
bool ReadToEnd(int fd, std::string& out, const std::function<bool()>& ready = {},
               std::size_t limit = std::string::npos);

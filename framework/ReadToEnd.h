#pragma once

#include <functional>
#include <string>

// Appends everything fd yields until EOF to out, EINTR retried. Before each
// read, ready (when given) may wait for the descriptor, and gives up by
// returning false. False on a read error or when ready gave up: out then
// holds what came before.
bool ReadToEnd(int fd, std::string& out, const std::function<bool()>& ready = {});

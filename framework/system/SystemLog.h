#pragma once

#include <string>
#include <string_view>

// One line to the system log, as syslog(3) would send it (the user
// facility, "identifier[PID]: " before the line), to the log socket that
// journald or a syslog daemon listens on. Nothing waits for it: where no
// daemon listens, or its queue is full, the line is lost and nothing else.
// It writes no file, opens nothing that outlives the call, and never
// reaches a standard stream.
class SystemLog {
 public:
  // Where the line goes: syslog(3)'s own socket.
  static constexpr const char* kSocketPath = "/dev/log";

  // A daemon's failure at its job (LOG_ERR), or a notice of what it does
  // instead (LOG_NOTICE).
  enum class Level { kError, kNotice };

  // The datagram as it is sent: "<PRIORITY>Mmm dd hh:mm:ss identifier[pid]: "
  // and the text, every byte of it that is no printable ASCII written as
  // "\ooo" (octal), so that a PID text with a line end in it cannot pass
  // for a second line.
  [[nodiscard]] static std::string Datagram(Level level, std::string_view identifier, std::string_view text);

  // Sends the line; false where it could not be handed to a listener.
  static bool Write(Level level, std::string_view identifier, std::string_view text);
};

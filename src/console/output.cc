#include "console/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace qirva {

void report_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

std::string printable_name(const char* name) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string shown;
  for (const char* p = name; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) {
      shown += "\\x";
      shown += hex[c >> 4];
      shown += hex[c & 0xF];
    } else {
      shown += *p;
    }
  }
  return shown;
}

std::string fixed_point(double value, int decimals) {
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (length <= 0)
    return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  text.pop_back();
  return text;
}

int write_all_stdout(const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t put = write(STDOUT_FILENO, data, length);
    if (put > 0) {
      data += put;
      length -= static_cast<std::size_t>(put);
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // An output the caller left non-blocking: wait until it takes more.
      pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR)
        return errno;
    } else if (put < 0 && errno != EINTR) {
      return errno;
    } else if (put == 0) {
      return EIO;
    }
  }
  return 0;
}

}  // namespace qirva

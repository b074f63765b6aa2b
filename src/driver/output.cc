/*
 * Sends messages to standard error through stdio and fixed texts to standard output through write,
 * so that a failed write is known at once.
 */
#include "driver/output.h"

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

int write_all_stdout(const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t put = write(STDOUT_FILENO, data, length);
    if (put > 0) {
      data += put;
      length -= static_cast<std::size_t>(put);
    } else if (put < 0 && errno != EINTR) {
      // An interrupted write (EINTR) matches no branch, so the loop tries the same bytes again.
      return errno;
    } else if (put == 0) {
      return EIO;
    }
  }
  return 0;
}

}  // namespace qirva

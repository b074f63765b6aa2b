// The conversion mode runs on POSIX systems only; on Windows, windows.cc
// says so instead.
#ifndef _WIN32

#include "archive/io.h"

#include <unistd.h>

#include <cerrno>

namespace qirva::archive {

int write_all_at(int fd, std::string_view data, off_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t got = pwrite(fd, data.data() + done, data.size() - done,
                               offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

int read_whole(int fd, std::string* out) {
  out->clear();
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return errno;
    if (got == 0)
      return 0;
    out->append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

namespace {

// Moves size bytes with move (read or write), again after an
// interruption; false when it fails or moves nothing.
template <typename Move, typename Pointer>
bool move_all(Move move, Pointer p, std::size_t size) {
  while (size > 0) {
    const ssize_t got = move(p, size);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    p += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

bool write_all(int fd, const void* data, std::size_t size) {
  return move_all(
      [fd](const char* p, std::size_t n) { return write(fd, p, n); },
      static_cast<const char*>(data), size);
}

bool read_exact(int fd, void* data, std::size_t size) {
  return move_all([fd](char* p, std::size_t n) { return read(fd, p, n); },
                  static_cast<char*>(data), size);
}

}  // namespace qirva::archive

#endif  // _WIN32

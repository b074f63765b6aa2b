/*
 * Repeats the platform's single reads and writes until a whole transfer is done, since one call
 * may move fewer bytes than asked for. The code a failing call puts in err is handed back, except
 * by read_exact, which tells only success or failure.
 */
#include "archive/io.h"

#include "platform/platform.h"

namespace qirva::archive {

int write_all_at(int fd, std::string_view data, std::int64_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    int err = 0;
    const std::ptrdiff_t put =
        platform::write_once_at(fd, data.data() + done, data.size() - done,
                                offset + static_cast<std::int64_t>(done), &err);
    if (put < 0)
      return err;
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

int read_whole(int fd, std::string* out) {
  out->clear();
  char buffer[1 << 16];
  for (std::int64_t at = 0;;) {
    int err = 0;
    const std::ptrdiff_t got =
        platform::read_once_at(fd, buffer, sizeof buffer, at, &err);
    if (got < 0)
      return err;
    // A read of nothing marks the end, so the size is never asked for beforehand.
    if (got == 0)
      return 0;
    out->append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

int write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    int err = 0;
    const std::ptrdiff_t put = platform::write_some(fd, p, size, &err);
    if (put < 0)
      return err;
    p += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

bool read_exact(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    int err = 0;
    const std::ptrdiff_t got = platform::read_once(fd, p, size, &err);
    // An end of the pipe before size bytes counts as failure too; a size of 0 succeeds without
    // reading.
    if (got <= 0)
      return false;
    p += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace qirva::archive

#include "detect/scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qirva::detect {

namespace {

// A file that is ASCII this far is read on in full only this far; beyond,
// blocks of it are sampled.
constexpr off_t sequential_limit = 8 << 20;
constexpr std::size_t read_block = 1 << 16;
constexpr int sampled_blocks = 256;
// How much printable ASCII a window keeps before the first other byte.
constexpr std::size_t lead_in = 256;

ssize_t read_retry(int fd, char* to, std::size_t size) {
  for (;;) {
    ssize_t got = read(fd, to, size);
    if (got >= 0 || errno != EINTR)
      return got;
  }
}

ssize_t pread_retry(int fd, char* to, std::size_t size, off_t offset) {
  for (;;) {
    ssize_t got = pread(fd, to, size, offset);
    if (got >= 0 || errno != EINTR)
      return got;
  }
}

}  // namespace

bool is_printable_ascii(unsigned char b) {
  return (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n' || b == '\r' ||
         b == '\f';
}

std::size_t first_non_ascii(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (!is_printable_ascii(static_cast<unsigned char>(bytes[i])))
      return i;
  }
  return std::string::npos;
}

Scanner::Scanner(int descriptor) : fd(descriptor) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    regular = true;
    file_size = st.st_size;
  }
}

bool Scanner::read_more(std::size_t size) {
  // Reads until the window holds size bytes or the input ends.
  while (bytes.size() < size) {
    std::size_t old = bytes.size();
    bytes.resize(size);
    ssize_t got = read_retry(fd, bytes.data() + old, size - old);
    if (got < 0) {
      bytes.resize(old);
      return false;
    }
    bytes.resize(old + static_cast<std::size_t>(got));
    consumed += got;
    if (got == 0) {
      reaches_end = true;
      break;
    }
  }
  return true;
}

bool Scanner::read_start(std::size_t size) {
  errno = 0;
  if (!read_more(size))
    return false;
  // A full window of a regular file may still end exactly at its end.
  if (!reaches_end && regular && consumed >= file_size) {
    char probe;
    ssize_t got = read_retry(fd, &probe, 1);
    if (got < 0)
      return false;
    if (got == 0) {
      reaches_end = true;
    } else {
      bytes.push_back(probe);
      ++consumed;
    }
  }
  return true;
}

bool Scanner::take_window_at(off_t offset, std::size_t size) {
  // Keep some ASCII before the byte, and an even offset, so that two-byte
  // units keep their places.
  off_t from = std::max<off_t>(0, offset - static_cast<off_t>(lead_in));
  from &= ~static_cast<off_t>(1);
  bytes.assign(size, '\0');
  ssize_t got = pread_retry(fd, bytes.data(), size, from);
  if (got < 0)
    return false;
  bytes.resize(static_cast<std::size_t>(got));
  start = from;
  reaches_end = from + got >= file_size;
  return true;
}

bool Scanner::find_non_ascii(std::size_t size) {
  errno = 0;
  if (reaches_end)
    return false;
  if (regular) {
    // Sequentially through the first MiBs, then evenly spaced samples.
    std::string block(read_block, '\0');
    off_t at = static_cast<off_t>(bytes.size());
    off_t stop = std::min(file_size, sequential_limit);
    while (at < stop) {
      ssize_t got = pread_retry(fd, block.data(), read_block, at);
      if (got < 0)
        return false;
      if (got == 0)
        break;
      std::size_t hit =
          first_non_ascii(block.data(), static_cast<std::size_t>(got));
      if (hit != std::string::npos)
        return take_window_at(at + static_cast<off_t>(hit), size);
      at += got;
    }
    if (at >= file_size)
      return false;
    const off_t sample = 4096;
    off_t rest = file_size - at;
    for (int i = 0; i <= sampled_blocks; ++i) {
      // The last sample ends at the end of the file exactly: text that a
      // program appended to an ASCII log is often there.
      off_t offset = i == sampled_blocks
                         ? file_size - sample
                         : at + (rest - sample) / sampled_blocks * i;
      if (offset < at)
        offset = at;
      ssize_t got = pread_retry(fd, block.data(), sample, offset);
      if (got < 0)
        return false;
      std::size_t hit =
          first_non_ascii(block.data(), static_cast<std::size_t>(got));
      if (hit != std::string::npos)
        return take_window_at(offset + static_cast<off_t>(hit), size);
    }
    return false;
  }
  // A stream: read on, keeping only the block in hand and what came just
  // before it.
  std::string tail =
      bytes.substr(bytes.size() - std::min(bytes.size(), lead_in));
  for (;;) {
    std::string block(read_block, '\0');
    ssize_t got = read_retry(fd, block.data(), read_block);
    if (got < 0)
      return false;
    if (got == 0) {
      reaches_end = true;
      return false;
    }
    block.resize(static_cast<std::size_t>(got));
    std::size_t hit = first_non_ascii(block.data(), block.size());
    off_t block_start = consumed;
    consumed += got;
    if (hit == std::string::npos) {
      tail = block.substr(block.size() - std::min(block.size(), lead_in));
      continue;
    }
    // Keep an even offset in the file, as take_window_at does.
    std::string joined = tail + block;
    std::size_t pos = tail.size() + hit;
    std::size_t from = pos > lead_in ? pos - lead_in : 0;
    if (((block_start - static_cast<off_t>(tail.size()) +
          static_cast<off_t>(from)) &
         1) != 0)
      from = from > 0 ? from - 1 : from + 1;
    bytes = joined.substr(from);
    start = block_start - static_cast<off_t>(tail.size()) +
            static_cast<off_t>(from);
    reaches_end = false;
    return read_more(size);
  }
}

}  // namespace qirva::detect

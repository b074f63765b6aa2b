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

// read and pread, again after an interruption: 0 with the count in *got, or
// the errno value of the failed call.
int read_retry(int fd, char* to, std::size_t size, std::size_t* got) {
  for (;;) {
    ssize_t n = read(fd, to, size);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR)
      return errno;
  }
}

int pread_retry(int fd, char* to, std::size_t size, off_t offset,
                std::size_t* got) {
  for (;;) {
    ssize_t n = pread(fd, to, size, offset);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR)
      return errno;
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

int Scanner::read_more(std::size_t size) {
  while (bytes.size() < size) {
    std::size_t old = bytes.size();
    bytes.resize(size);
    std::size_t got = 0;
    int err = read_retry(fd, bytes.data() + old, size - old, &got);
    if (err != 0) {
      bytes.resize(old);
      return err;
    }
    bytes.resize(old + got);
    consumed += static_cast<off_t>(got);
    if (got == 0) {
      reaches_end = true;
      break;
    }
  }
  return 0;
}

int Scanner::read_start(std::size_t size) {
  if (int err = read_more(size); err != 0)
    return err;
  // A full window of a regular file may still end exactly at its end.
  if (!reaches_end && regular && consumed >= file_size) {
    char probe;
    std::size_t got = 0;
    if (int err = read_retry(fd, &probe, 1, &got); err != 0)
      return err;
    if (got == 0) {
      reaches_end = true;
    } else {
      bytes.push_back(probe);
      ++consumed;
    }
  }
  return 0;
}

int Scanner::take_window_at(off_t offset, std::size_t size) {
  // Keep some ASCII before the byte, and an even offset, so that two-byte
  // units keep their places.
  off_t from = std::max<off_t>(0, offset - static_cast<off_t>(lead_in));
  from &= ~static_cast<off_t>(1);
  bytes.assign(size, '\0');
  std::size_t got = 0;
  if (int err = pread_retry(fd, bytes.data(), size, from, &got); err != 0)
    return err;
  bytes.resize(got);
  start = from;
  reaches_end = from + static_cast<off_t>(got) >= file_size;
  return 0;
}

int Scanner::find_non_ascii(std::size_t size, bool* found) {
  *found = false;
  if (reaches_end)
    return 0;
  return regular ? find_in_file(size, found) : find_in_stream(size, found);
}

int Scanner::find_in_file(std::size_t size, bool* found) {
  // Sequentially through the first MiBs, then evenly spaced samples.
  std::string block(read_block, '\0');
  off_t at = static_cast<off_t>(bytes.size());
  off_t stop = std::min(file_size, sequential_limit);
  while (at < stop) {
    std::size_t got = 0;
    if (int err = pread_retry(fd, block.data(), read_block, at, &got); err != 0)
      return err;
    if (got == 0)
      break;
    std::size_t hit = first_non_ascii(block.data(), got);
    if (hit != std::string::npos) {
      *found = true;
      return take_window_at(at + static_cast<off_t>(hit), size);
    }
    at += static_cast<off_t>(got);
  }
  if (at >= file_size)
    return 0;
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
    std::size_t got = 0;
    if (int err = pread_retry(fd, block.data(), sample, offset, &got); err != 0)
      return err;
    std::size_t hit = first_non_ascii(block.data(), got);
    if (hit != std::string::npos) {
      *found = true;
      return take_window_at(offset + static_cast<off_t>(hit), size);
    }
  }
  return 0;
}

int Scanner::find_in_stream(std::size_t size, bool* found) {
  // Keeps only the block in hand and what came just before it.
  std::string tail =
      bytes.substr(bytes.size() - std::min(bytes.size(), lead_in));
  for (;;) {
    std::string block(read_block, '\0');
    std::size_t got = 0;
    if (int err = read_retry(fd, block.data(), read_block, &got); err != 0)
      return err;
    if (got == 0) {
      reaches_end = true;
      return 0;
    }
    block.resize(got);
    std::size_t hit = first_non_ascii(block.data(), block.size());
    off_t block_start = consumed;
    consumed += static_cast<off_t>(got);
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
    *found = true;
    return read_more(size);
  }
}

}  // namespace qirva::detect

#include "detect/transcode.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "registry/registry.h"
#include "state/state.h"
#include "streams/block_file.h"

namespace qirva::detect {

namespace {

// An anonymous read-write file: in memory where the system has memfd, else an
// unnamed file in the temporary directory.
int anonymous_file() {
  int fd = memfd_create("qirva-detect", MFD_CLOEXEC);
  if (fd >= 0)
    return fd;
  const char* dir = std::getenv("TMPDIR");
  fd = open(dir != nullptr && *dir != '\0' ? dir : "/tmp",
            O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  return fd;
}

bool write_all(int fd, std::string_view bytes) {
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
    return false;
  while (!bytes.empty()) {
    ssize_t got = write(fd, bytes.data(), bytes.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(got));
  }
  return lseek(fd, 0, SEEK_SET) == 0;
}

bool read_all(int fd, std::string* bytes) {
  off_t size = lseek(fd, 0, SEEK_CUR);
  if (size < 0)
    return false;
  bytes->resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes->size()) {
    ssize_t got = pread(fd, bytes->data() + done, bytes->size() - done,
                        static_cast<off_t>(done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

Transcoder::Transcoder() : in_fd(anonymous_file()), out_fd(anonymous_file()) {}

Transcoder::~Transcoder() {
  if (in_fd >= 0)
    close(in_fd);
  if (out_fd >= 0)
    close(out_fd);
}

bool Transcoder::run(int n, bool decoding, std::string_view input,
                     std::string* output) {
  if (!ready() || !write_all(in_fd, input) || ftruncate(out_fd, 0) != 0 ||
      lseek(out_fd, 0, SEEK_SET) != 0)
    return false;
  prepare_state(mode_none);
  BlockReader.attach_read(in_fd);
  BlockWriter.attach_write(out_fd);
  if (decoding)
    run_decoder(n);
  else
    run_encoder(n);
  BlockWriter.close_write();
  BlockReader.close_read();
  if (BlockReader.read_error() != 0 || BlockWriter.write_error() != 0)
    return false;
  return read_all(out_fd, output);
}

bool Transcoder::decode(int n, std::string_view bytes, Text* text,
                        DecodeFaults* faults) {
  std::string units;
  if (!run(n, true, bytes, &units))
    return false;
  text->resize(units.size() / 2);
  for (std::size_t i = 0; i < text->size(); ++i) {
    (*text)[i] = static_cast<char16_t>(
        static_cast<unsigned char>(units[2 * i]) |
        (static_cast<unsigned char>(units[2 * i + 1]) << 8));
  }
  faults->skipped = utf8_skips;
  faults->unmapped = 0;
  for (char b : bytes)
    faults->unmapped += unmapped_bytes[static_cast<unsigned char>(b)];
  return true;
}

bool Transcoder::encode(int n, const Text& text, std::string* bytes,
                        bool* lossless) {
  std::string units(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    units[2 * i] = static_cast<char>(text[i] & 0xFF);
    units[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  if (!run(n, false, units, bytes))
    return false;
  *lossless = unconverted_chars.empty();
  return true;
}

}  // namespace qirva::detect

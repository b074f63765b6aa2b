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
// unnamed file in the temporary directory; -1 when neither can be made.
// Each call that fails leaves its errno value in *err.
int anonymous_file(int* err) {
  int fd = memfd_create("qirva-detect", MFD_CLOEXEC);
  if (fd >= 0)
    return fd;
  *err = errno;
  const char* dir = std::getenv("TMPDIR");
  fd = open(dir != nullptr && *dir != '\0' ? dir : "/tmp",
            O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0)
    *err = errno;
  return fd;
}

// Both return 0, or the errno value of the call that failed (EIO for a
// write or read that moved nothing).
int write_all(int fd, std::string_view bytes) {
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
    return errno;
  while (!bytes.empty()) {
    ssize_t got = write(fd, bytes.data(), bytes.size());
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return errno;
    if (got == 0)
      return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(got));
  }
  return lseek(fd, 0, SEEK_SET) == 0 ? 0 : errno;
}

int read_all(int fd, std::string* bytes) {
  off_t size = lseek(fd, 0, SEEK_CUR);
  if (size < 0)
    return errno;
  bytes->resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes->size()) {
    ssize_t got = pread(fd, bytes->data() + done, bytes->size() - done,
                        static_cast<off_t>(done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return errno;
    if (got == 0)
      return EIO;
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

}  // namespace

Transcoder::Transcoder()
    : in_fd(anonymous_file(&setup_errno)),
      out_fd(anonymous_file(&setup_errno)) {}

Transcoder::~Transcoder() {
  if (in_fd >= 0)
    close(in_fd);
  if (out_fd >= 0)
    close(out_fd);
}

int Transcoder::run(int n, bool decoding, std::string_view input,
                    std::string* output) {
  if (!ready())
    return setup_errno != 0 ? setup_errno : EBADF;
  if (int err = write_all(in_fd, input); err != 0)
    return err;
  if (ftruncate(out_fd, 0) != 0 || lseek(out_fd, 0, SEEK_SET) != 0)
    return errno;
  prepare_state(mode_none);
  BlockReader.attach_read(in_fd);
  BlockWriter.attach_write(out_fd);
  if (decoding)
    run_decoder(n);
  else
    run_encoder(n);
  BlockWriter.close_write();
  BlockReader.close_read();
  if (BlockReader.read_error() != 0)
    return BlockReader.read_error();
  if (BlockWriter.write_error() != 0)
    return BlockWriter.write_error();
  return read_all(out_fd, output);
}

int Transcoder::decode(int n, std::string_view bytes, Text* text,
                       DecodeFaults* faults) {
  std::string units;
  if (int err = run(n, true, bytes, &units); err != 0)
    return err;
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
  return 0;
}

int Transcoder::encode(int n, const Text& text, std::string* bytes,
                       bool* lossless) {
  std::string units(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    units[2 * i] = static_cast<char>(text[i] & 0xFF);
    units[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  if (int err = run(n, false, units, bytes); err != 0)
    return err;
  *lossless = unconverted_chars.empty();
  return 0;
}

}  // namespace qirva::detect

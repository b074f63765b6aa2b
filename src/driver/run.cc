#include "driver/run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "console/output.h"
#include "driver/exit_status.h"
#include "driver/intermediate.h"
#include "driver/report.h"
#include "registry/registry.h"
#include "state/state.h"
#include "streams/block_file.h"

namespace qirva {

namespace {

// The third letter of a translation in each mode, none in mode_none.
char mode_letter(std::int32_t mode) {
  return mode == mode_s ? 's' : mode == mode_u ? 'u' : '\0';
}

std::string shown(const char* name, const char* standard) {
  return name != nullptr ? printable_name(name) : standard;
}

// Keeps every file this run opens off descriptors 0, 1 and 2. A standard
// descriptor that is closed is taken by /dev/null, opened the wrong way
// round, so that using it fails as it would have, instead of landing in the
// intermediate file or the destination.
void reserve_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
      continue;
    int got = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (got >= 0 && got != fd)
      close(got);
  }
}

// Identity of the source, so that a destination that is the same file under
// whatever name is recognised.
struct FileIdentity {
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
};

FileIdentity identify(int fd) {
  FileIdentity id;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    id.regular = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  return id;
}

bool is_same_file(const FileIdentity& source, const char* destination) {
  if (!source.regular)
    return false;
  struct stat st;
  int got = destination != nullptr ? stat(destination, &st)
                                   : fstat(STDOUT_FILENO, &st);
  return got == 0 && st.st_dev == source.device && st.st_ino == source.inode;
}

// An advisory lock on a named source, on a descriptor of its own, so that it
// lasts until the destination is closed, long after the source is. An
// in-place run holds it exclusively from before its decode pass; every other
// run reading a regular file holds it shared. A run that would read a file
// while another converts it in place therefore waits until the file is whole
// again, instead of reading it cut.
class SourceLock {
 public:
  SourceLock() = default;
  ~SourceLock() {
    if (fd_ >= 0)
      close(fd_);
  }
  SourceLock(const SourceLock&) = delete;
  SourceLock& operator=(const SourceLock&) = delete;

  // Takes the lock, waiting while another run holds it exclusively. A file
  // system without such locks leaves the run as it was without them. When
  // the lock is taken and the caller handed down a descriptor of the file
  // itself, as flock(1) does with the file it locks, the caller holds the
  // file for this run: waiting would never end, so the run goes on without
  // a lock of its own.
  void take(int source_fd, const FileIdentity& source, bool exclusive) {
    fd_ = fcntl(source_fd, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0)
      return;
    const int operation = exclusive ? LOCK_EX : LOCK_SH;
    if (flock(fd_, operation | LOCK_NB) == 0)
      return;
    if (errno == EWOULDBLOCK && inherits(source, source_fd)) {
      close(fd_);
      fd_ = -1;
      return;
    }
    wait_for(operation);
  }
  // Makes a shared lock exclusive, for a destination that became the source
  // after the check before the decode pass.
  void make_exclusive() {
    if (fd_ >= 0)
      wait_for(LOCK_EX);
  }

 private:
  // Whether a descriptor other than this run's own refers to the source.
  bool inherits(const FileIdentity& source, int source_fd) const {
    const long open_max = sysconf(_SC_OPEN_MAX);
    const int last =
        open_max > 0 && open_max < 1024 ? static_cast<int>(open_max) - 1 : 1023;
    for (int fd = 3; fd <= last; ++fd) {
      struct stat st;
      if (fd != source_fd && fd != fd_ && fstat(fd, &st) == 0 &&
          st.st_dev == source.device && st.st_ino == source.inode)
        return true;
    }
    return false;
  }

  void wait_for(int operation) {
    while (flock(fd_, operation) != 0 && errno == EINTR) {
    }
  }

  int fd_ = -1;
};

// The name of the intermediate file as it can be used from any directory.
std::string kept_file_name() {
  char cwd[PATH_MAX];
  std::string name;
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    name = cwd;
    if (name.empty() || name.back() != '/')
      name += '/';
  }
  name += intermediate.name;
  return printable_name(name.c_str());
}

// Opens the destination for writing, or takes standard output for a null
// name; returns the descriptor, or -1 with errno set. A regular file is cut
// to length 0 after the open, not by it: the open may wait (for a reader of
// a FIFO, for a lease), and a signal then must find nothing cut. The cut and
// the only-copy mark happen with the signals blocked, so that a signal sees
// either the whole file and no mark, or the cut file and the mark.
int open_destination(const char* name, bool only_copy_when_cut) {
  if (name == nullptr)
    return STDOUT_FILENO;
  int fd;
  do {
    fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return fd;
  const sigset_t saved = block_fatal_signals();
  // An empty file is not cut again: on ext4 a cut marks the file as one
  // replaced by truncation, and its close then starts writing the whole
  // new text back to disk, which an open with O_TRUNC of a new file never
  // asked for.
  if (st.st_size > 0 && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    restore_signal_mask(saved);
    errno = err;
    return -1;
  }
  if (only_copy_when_cut)
    set_only_copy(true);
  restore_signal_mask(saved);
  return fd;
}

bool is_full_file_system(int err) {
  return err == ENOSPC || err == EDQUOT;
}

}  // namespace

std::string encode_failure_text(int write_err, int read_err,
                                const std::string& destination,
                                const char* intermediate_name,
                                const char* kept_name, const char* recovery) {
  std::string text;
  if (write_err != 0) {
    text =
        "Can't write " + destination + ": " + std::strerror(write_err) + "\n";
  } else {
    text = std::string("Can't read the intermediate file ") +
           intermediate_name + ": " + std::strerror(read_err) + "\n";
  }
  if (kept_name == nullptr)
    return text;
  text += std::string("The text is kept in ") + kept_name + "; translation " +
          recovery + " converts it\n";
  if (is_full_file_system(write_err)) {
    text +=
        "Converting it needs as much free space again: free some, or write "
        "the result to another file system\n";
  }
  return text;
}

int run_conversion(const Translation& translation, const char* source,
                   const char* destination) {
  prepare_state(translation.mode);
  reserve_standard_descriptors();
  install_signal_handlers();

  if (!BlockReader.open_read(source)) {
    report_error("Can't open %s for read\n", shown(source, "").c_str());
    return exit_source;
  }
  const FileIdentity source_id = identify(BlockReader.descriptor());
  SourceLock source_lock;
  if (source != nullptr && source_id.regular)
    source_lock.take(BlockReader.descriptor(), source_id,
                     is_same_file(source_id, destination));
  if (int err = create_intermediate(); err != 0) {
    BlockReader.close_read();
    report_error(
        "Can't create the intermediate file in the current "
        "directory: %s\n",
        std::strerror(err));
    return exit_destination;
  }

  // Decode pass: the source into the intermediate file.
  BlockWriter.attach_write(intermediate.fd);
  run_decoder(translation.source);
  BlockWriter.close_write();
  BlockReader.close_read();
  if (int err = BlockReader.read_error(); err != 0) {
    remove_intermediate();
    report_error("Can't read %s: %s\n", shown(source, "standard input").c_str(),
                 std::strerror(err));
    return exit_source;
  }
  // When the destination is the source, opening it cuts the text away, and
  // from then on the intermediate file holds the only copy: it must be on
  // disk before that, so that a power failure cannot take both.
  const bool in_place = is_same_file(source_id, destination);
  if (in_place)
    source_lock.make_exclusive();
  int write_err = BlockWriter.write_error();
  if (write_err == 0 && in_place)
    write_err = sync_intermediate();
  if (write_err != 0) {
    remove_intermediate();
    report_error("Can't write the intermediate file %s: %s\n",
                 intermediate.name, std::strerror(write_err));
    return exit_destination;
  }
  if (lseek(intermediate.fd, 0, SEEK_SET) != 0) {
    int err = errno;
    remove_intermediate();
    report_error("Can't read the intermediate file %s: %s\n", intermediate.name,
                 std::strerror(err));
    return exit_destination;
  }

  // Encode pass: the intermediate file into the destination. The text is
  // then only in the intermediate file when the destination is the source,
  // or when the destination was cut and the source cannot be read again (a
  // pipe, a terminal).
  const std::string kept_name = kept_file_name();
  const char recovery[] = {'0', coding_letter(translation.result),
                           mode_letter(translation.mode), '\0'};
  prepare_kept_message(kept_name.c_str(), recovery);
  if (in_place && destination == nullptr)
    set_only_copy(true);
  const int destination_fd =
      open_destination(destination, in_place || !source_id.regular);
  if (destination_fd < 0) {
    set_only_copy(false);
    remove_intermediate();
    report_error("Can't open %s for write\n", shown(destination, "").c_str());
    return exit_destination;
  }
  BlockReader.attach_read(intermediate.fd);
  BlockWriter.attach_write(destination_fd);
  run_encoder(translation.result);

  // The last block, the sync and the close run with the signals blocked
  // while the text has no other copy: a signal that comes once every byte is
  // written is acted on after the mark is cleared and the file removed, not
  // by keeping a file whose text the destination already holds whole.
  const bool guarded = intermediate.only_copy != 0;
  sigset_t saved;
  if (guarded)
    saved = block_fatal_signals();
  BlockWriter.close_write();
  BlockReader.close_read();
  write_err = BlockWriter.write_error();
  if (write_err == 0 && in_place && fdatasync(destination_fd) != 0 &&
      errno != EINVAL && errno != ENOTSUP)
    write_err = errno;
  if (destination_fd != STDOUT_FILENO && close(destination_fd) != 0 &&
      write_err == 0)
    write_err = errno;
  const int read_err = BlockReader.read_error();
  if (write_err != 0 || read_err != 0) {
    const bool keep = intermediate.only_copy != 0;
    report_error(
        "%s", encode_failure_text(write_err, read_err,
                                  shown(destination, "standard output"),
                                  intermediate.name,
                                  keep ? kept_name.c_str() : nullptr, recovery)
                  .c_str());
    if (keep)
      keep_intermediate();
    else
      remove_intermediate();
    if (guarded)
      restore_signal_mask(saved);
    return exit_destination;
  }
  set_only_copy(false);
  remove_intermediate();
  if (guarded)
    restore_signal_mask(saved);
  write_report(translation.source);
  return exit_success;
}

}  // namespace qirva

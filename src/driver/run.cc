#include "driver/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/exit_status.h"
#include "driver/intermediate.h"
#include "driver/output.h"
#include "driver/report.h"
#include "registry/registry.h"
#include "registry/state.h"
#include "streams/block_file.h"

namespace qirva {

namespace {

const char* shown(const char* name, const char* standard) {
  return name != nullptr ? name : standard;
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

}  // namespace

int run_conversion(const Translation& translation, const char* source,
                   const char* destination) {
  prepare_state(translation.mode);
  reserve_standard_descriptors();
  install_signal_handlers();

  if (!BlockReader.open_read(source)) {
    report_error("Can't open %s for read\n", source);
    return exit_source;
  }
  if (int err = create_intermediate(); err != 0) {
    BlockReader.close_read();
    report_error(
        "Can't create the intermediate file in the current "
        "directory: %s\n",
        std::strerror(err));
    return exit_destination;
  }
  const FileIdentity source_id = identify(BlockReader.descriptor());

  // Decode pass: the source into the intermediate file.
  BlockWriter.attach_write(intermediate.fd);
  run_decoder(translation.source);
  BlockWriter.close_write();
  BlockReader.close_read();
  if (int err = BlockReader.read_error(); err != 0) {
    remove_intermediate();
    report_error("Can't read %s: %s\n", shown(source, "standard input"),
                 std::strerror(err));
    return exit_source;
  }
  if (int err = BlockWriter.write_error(); err != 0) {
    remove_intermediate();
    report_error("Can't write the intermediate file %s: %s\n",
                 intermediate.name, std::strerror(err));
    return exit_destination;
  }
  if (lseek(intermediate.fd, 0, SEEK_SET) != 0) {
    int err = errno;
    remove_intermediate();
    report_error("Can't read the intermediate file %s: %s\n", intermediate.name,
                 std::strerror(err));
    return exit_destination;
  }

  // Encode pass: the intermediate file into the destination. When the
  // destination is the source, opening it cuts the text away, and from then
  // on the intermediate file holds the only copy.
  const char result_letter = coding_letter(translation.result);
  const bool in_place = is_same_file(source_id, destination);
  set_only_copy(in_place, result_letter);
  BlockReader.attach_read(intermediate.fd);
  if (!BlockWriter.open_write(destination)) {
    BlockReader.close_read();
    set_only_copy(false, result_letter);
    remove_intermediate();
    report_error("Can't open %s for write\n", destination);
    return exit_destination;
  }
  run_encoder(translation.result);
  BlockWriter.close_write();
  BlockReader.close_read();
  int write_err = BlockWriter.write_error();
  int read_err = BlockReader.read_error();
  if (write_err != 0 || read_err != 0) {
    if (write_err != 0) {
      report_error("Can't write %s: %s\n",
                   shown(destination, "standard output"),
                   std::strerror(write_err));
    } else {
      report_error("Can't read the intermediate file %s: %s\n",
                   intermediate.name, std::strerror(read_err));
    }
    if (in_place) {
      report_error("The text is kept in %s; translation 0%c converts it\n",
                   intermediate.name, result_letter);
      keep_intermediate();
    } else {
      remove_intermediate();
    }
    return exit_destination;
  }
  set_only_copy(false, result_letter);
  remove_intermediate();
  write_report(translation.source);
  return exit_success;
}

}  // namespace qirva

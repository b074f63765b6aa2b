#include "inplace/source_lock.h"

#include "console/output.h"
#include "inplace/intermediate.h"
#include "platform/platform.h"

namespace qirva {

FileIdentity identify(int fd) {
  const platform::FileId file = platform::file_id(fd);
  return {file.regular, file.device, file.inode};
}

// A file of another kind than regular is never the source, which is one.
bool is_same_file(const FileIdentity& source, const char* destination) {
  if (!source.regular)
    return false;
  const platform::FileId file =
      destination != nullptr ? platform::file_id_of_name(destination)
                             : platform::file_id(platform::standard_output);
  return file.regular && file.device == source.device &&
         file.inode == source.inode;
}

void SourceLock::take(int source_fd, const FileIdentity& source,
                      bool exclusive) {
  fd_ = platform::duplicate(source_fd);
  if (fd_ < 0)
    return;
  const int err = platform::try_lock(fd_, exclusive);
  if (err == 0)
    return;
  if (platform::is_lock_busy(err) && inherits(source, source_fd)) {
    platform::close_file(fd_);
    fd_ = -1;
    return;
  }
  platform::wait_for_lock(fd_, exclusive);
}

void SourceLock::make_exclusive() {
  if (fd_ >= 0)
    platform::wait_for_lock(fd_, true);
}

void SourceLock::release() {
  if (fd_ >= 0)
    platform::close_file(fd_);
  fd_ = -1;
}

bool SourceLock::inherits(const FileIdentity& source, int source_fd) const {
  platform::FileId file;
  file.regular = source.regular;
  file.device = source.device;
  file.inode = source.inode;
  return platform::other_descriptor_on(file, source_fd, fd_);
}

int cut_file(int fd, std::int64_t size, bool only_copy_when_cut) {
  const FatalSignalsBlocked blocked;
  // An empty file is not cut again: on ext4 a cut marks the file as one
  // replaced by truncation, and its close then starts writing the whole
  // new text back to disk, which an open with O_TRUNC of a new file never
  // asked for.
  if (size > 0) {
    if (int err = platform::cut_to_empty(fd); err != 0)
      return err;
  }
  if (only_copy_when_cut)
    set_only_copy(true);
  return 0;
}

std::string kept_file_name() {
  std::string name = platform::current_directory();
  name += intermediate.name;
  return printable_name(name.c_str());
}

}  // namespace qirva

#include "inplace/source_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "console/output.h"
#include "inplace/intermediate.h"

namespace qirva {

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

void SourceLock::take(int source_fd, const FileIdentity& source,
                      bool exclusive) {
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

void SourceLock::make_exclusive() {
  if (fd_ >= 0)
    wait_for(LOCK_EX);
}

void SourceLock::release() {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
}

bool SourceLock::inherits(const FileIdentity& source, int source_fd) const {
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

void SourceLock::wait_for(int operation) {
  while (flock(fd_, operation) != 0 && errno == EINTR) {
  }
}

int cut_file(int fd, off_t size, bool only_copy_when_cut) {
  const FatalSignalsBlocked blocked;
  // An empty file is not cut again: on ext4 a cut marks the file as one
  // replaced by truncation, and its close then starts writing the whole
  // new text back to disk, which an open with O_TRUNC of a new file never
  // asked for.
  if (size > 0 && ftruncate(fd, 0) != 0)
    return errno;
  if (only_copy_when_cut)
    set_only_copy(true);
  return 0;
}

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

}  // namespace qirva

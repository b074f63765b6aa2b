#ifndef QIRVA_INPLACE_SOURCE_LOCK_H_
#define QIRVA_INPLACE_SOURCE_LOCK_H_

#include <cstdint>
#include <string>

namespace qirva {

// Identity of a file, so that a destination that is the same file under
// whatever name is recognised.
struct FileIdentity {
  bool regular = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

FileIdentity identify(int fd);

// Whether the named file (standard output for a null name) is source.
bool is_same_file(const FileIdentity& source, const char* destination);

// An advisory lock on a named source, on a descriptor of its own, so that it
// lasts until the destination is closed, long after the source is. An
// in-place run holds it exclusively from before its decode pass; every other
// run reading a regular file holds it shared. A run that would read a file
// while another converts it in place therefore waits until the file is whole
// again, instead of reading it cut.
class SourceLock {
 public:
  SourceLock() = default;
  ~SourceLock() { release(); }
  SourceLock(const SourceLock&) = delete;
  SourceLock& operator=(const SourceLock&) = delete;

  // Takes the lock, waiting while another run holds it exclusively. A file
  // system without such locks leaves the run as it was without them. When
  // the lock is taken and the caller handed down a descriptor of the file
  // itself, as flock(1) does with the file it locks, the caller holds the
  // file for this run: waiting would never end, so the run goes on without
  // a lock of its own.
  void take(int source_fd, const FileIdentity& source, bool exclusive);
  // Makes a shared lock exclusive, for a destination that became the source
  // after the check before the decode pass.
  void make_exclusive();
  // Lets the lock go, for the next file of a run over many.
  void release();

 private:
  // Whether a descriptor other than this run's own refers to the source.
  bool inherits(const FileIdentity& source, int source_fd) const;

  int fd_ = -1;
};

// Cuts a regular file to length 0, unless it is empty, and sets the
// only-copy mark of the intermediate file when asked to, both with the
// signals blocked, so that a signal sees either the whole file and no mark,
// or the cut file and the mark. Returns 0, or the error of the failure.
int cut_file(int fd, std::int64_t size, bool only_copy_when_cut);

// The name of the intermediate file as it can be used from any directory,
// escaped for a message.
std::string kept_file_name();

}  // namespace qirva

#endif  // QIRVA_INPLACE_SOURCE_LOCK_H_

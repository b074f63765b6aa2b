#ifndef QIRVA_ARCHIVE_REWRITE_H_
#define QIRVA_ARCHIVE_REWRITE_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace qirva::archive {

// One file to be given new bytes in place, and how that ended.
struct Replacement {
  // The file, open for reading and writing and locked; its state and bytes
  // when it was read; the bytes it is to hold, made from those exactly and
  // checked; and their text, kept meanwhile.
  int fd = -1;
  std::string name;
  platform::FileState before;
  std::string_view original;
  std::string_view result;
  std::u16string_view text;

  int err = 0;           // 0, or the error of what failed
  std::string what;      // what failed, as "Can't WHAT" says it
  bool changed = false;  // the file changed after it was read: left as is
  // After a failure: whether the file holds its original bytes again (or
  // was never cut); when not, kept is the file that holds its text.
  bool restored = true;
  std::string kept;
};

// Replaces the bytes of each file with its result, as a conversion in place
// does, for many files with two waits for the disk in all. Each text goes
// first into a file of its own in the current directory (UCS-2LE, as the
// intermediate file holds it) with a note that names the file it is for;
// those are made durable together; only then is each file cut, written and
// given its times back (unless touch); those are made durable together and
// read back. A failure from the cut on puts the file's original bytes back;
// only when that fails too its text and note are kept, and the translation
// recovery converts the text. The inode, owner, mode and links stay. The
// caller blocks the fatal signals until the files are whole and their lines
// printed.
void rewrite_in_place(std::vector<Replacement>& files, const char* recovery,
                      bool touch);

// The same for one file too big to hold in memory: its result is in the
// file result_fd, its text in the kept file kept (named in the current
// directory, open on text_fd), both written already. A failure from the cut
// on writes the original bytes again with rebuild(fd).
void rewrite_big_in_place(Replacement& file, int result_fd, int text_fd,
                          const std::string& kept,
                          const std::function<int(int)>& rebuild,
                          const char* recovery, bool touch);

// Writes bytes into a new file at path (its directories made as needed),
// with the permissions of before (without set-user-ID and set-group-ID)
// and its times unless touch, through a file beside it that is renamed
// over path once it is whole. Returns 0, or the error of what failed, with
// its name in *what.
int write_copy(const std::string& path, std::string_view bytes,
               const platform::FileState& before, bool touch,
               std::string* what);
// The same with what fill(fd) writes into the new file (0, or the error).
int write_copy(const std::string& path, const std::function<int(int)>& fill,
               const platform::FileState& before, bool touch,
               std::string* what);

}  // namespace qirva::archive

#endif  // QIRVA_ARCHIVE_REWRITE_H_

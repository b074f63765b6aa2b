#ifndef QIRVA_ARCHIVE_IO_H_
#define QIRVA_ARCHIVE_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qirva::archive {

// Writes all of data into the file from offset on (pwrite), again after an
// interruption. Returns 0, or the errno of the failure.
int write_all_at(int fd, std::string_view data, off_t offset = 0);

// Reads the whole file from its start (pread) into *out. Returns 0, or the
// errno of the failure.
int read_whole(int fd, std::string* out);

// Writes all of data to a pipe, or reads exactly size bytes from one,
// again after an interruption. False when the pipe failed or ended.
bool write_all(int fd, const void* data, std::size_t size);
bool read_exact(int fd, void* data, std::size_t size);

}  // namespace qirva::archive

#endif  // QIRVA_ARCHIVE_IO_H_

#ifndef QIRVA_ARCHIVE_IO_H_
#define QIRVA_ARCHIVE_IO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qirva::archive {

// Writes all of data into the file from offset on, without moving the
// file's offset. Returns 0, or the error of the failure.
int write_all_at(int fd, std::string_view data, std::int64_t offset = 0);

// Reads the whole file from its start, without moving the file's offset,
// into *out. Returns 0, or the error of the failure.
int read_whole(int fd, std::string* out);

// Writes all of data at the file's offset (a pipe, or a file written in
// order). Returns 0, or the error of the failure.
int write_all(int fd, const void* data, std::size_t size);
// Reads exactly size bytes from a pipe. False when the pipe failed or
// ended.
bool read_exact(int fd, void* data, std::size_t size);

}  // namespace qirva::archive

#endif  // QIRVA_ARCHIVE_IO_H_

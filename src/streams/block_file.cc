#include "streams/block_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace qirva {

// Constructed before main in this order and destroyed in the reverse order.
BlockFile BlockReader;
BlockFile BlockWriter;

BlockFile::BlockFile() : block(new Octet[block_size]), pushback{} {}

BlockFile::~BlockFile() {
  release();
  delete[] block;
}

void BlockFile::release() {
  if (owns_fd && fd >= 0)
    platform::close_file(fd);
  fd = -1;
  owns_fd = false;
  forget_memory();
}

void BlockFile::forget_memory() {
  reads_memory = false;
  memory_next = nullptr;
  memory_left = 0;
  memory_out = nullptr;
}

bool BlockFile::open_read(const char* name) {
  forget_memory();
  pushed = pos = size = at_end = 0;
  read_errno = 0;
  if (name == nullptr) {
    fd = platform::standard_input;
    owns_fd = false;
    return true;
  }
  const int f = platform::open_for_reading(name);
  if (f < 0)
    return false;
  fd = f;
  owns_fd = true;
  return true;
}

void BlockFile::attach_read(int descriptor) {
  forget_memory();
  pushed = pos = size = at_end = 0;
  read_errno = 0;
  fd = descriptor;
  owns_fd = false;
}

void BlockFile::attach_write(int descriptor) {
  forget_memory();
  pos = size = at_end = 0;
  write_errno = 0;
  fd = descriptor;
  owns_fd = false;
}

void BlockFile::attach_read_memory(const void* data, std::size_t length) {
  forget_memory();
  pushed = pos = size = at_end = 0;
  read_errno = 0;
  fd = -1;
  owns_fd = false;
  reads_memory = true;
  memory_next = static_cast<const Octet*>(data);
  memory_left = length;
}

void BlockFile::attach_write_memory(std::string* out) {
  forget_memory();
  pos = size = at_end = 0;
  write_errno = 0;
  fd = -1;
  owns_fd = false;
  memory_out = out;
}

// Reads until the block is full or the input ends. A pipe or a terminal may
// hand over less than a block per read; only a read of 0 bytes is the end.
// A read error ends the input as well, but is kept for the driver.
void BlockFile::refill() {
  pos = 0;
  size = 0;
  if (reads_memory) {
    refill_from_memory();
    return;
  }
  if (fd < 0 || read_errno != 0)
    return;
  while (size < block_size) {
    const std::ptrdiff_t got = platform::read_some(
        fd, block + size, static_cast<std::size_t>(block_size - size),
        &read_errno);
    if (got <= 0)
      break;
    size += static_cast<std::int32_t>(got);
  }
}

// Copies the next block of the memory: a full one while that many bytes are
// left, the rest, then nothing.
void BlockFile::refill_from_memory() {
  const std::size_t count =
      std::min(memory_left, static_cast<std::size_t>(block_size));
  if (count > 0)
    std::memcpy(block, memory_next, count);
  memory_next += count;
  memory_left -= count;
  size = static_cast<std::int32_t>(count);
}

int BlockFile::get_byte_after_refill() {
  refill();
  if (pos >= size) {
    at_end = 1;
    return 0;
  }
  return static_cast<int>(block[pos++]);
}

// Writes the first count bytes of the block. After the first failure the
// rest of the output is dropped: the run has failed and the driver says so.
void BlockFile::write_block(int count) {
  if (memory_out != nullptr) {
    write_block_to_memory(count);
    return;
  }
  if (fd < 0 || write_errno != 0)
    return;
  const Octet* p = block;
  std::size_t left = static_cast<std::size_t>(count);
  while (left > 0) {
    const std::ptrdiff_t put = platform::write_some(fd, p, left, &write_errno);
    if (put < 0)
      return;
    p += put;
    left -= static_cast<std::size_t>(put);
  }
}

// Appends the first count bytes of the block to the string. Growing it is
// the one thing that can fail, as a write to a file can: the failure is
// kept, and the string keeps what it held before.
void BlockFile::write_block_to_memory(int count) {
  if (write_errno != 0)
    return;
  try {
    memory_out->append(static_cast<const char*>(static_cast<void*>(block)),
                       static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    write_errno = platform::out_of_memory_error();
  }
}

void BlockFile::close_write() {
  if (pos > 0)
    write_block(pos);
  pos = 0;
  release();
}

void BlockFile::close_read() {
  release();
}

}  // namespace qirva

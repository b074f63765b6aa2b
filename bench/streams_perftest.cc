// Throughput of the block streams alone: get_byte over a generated file, and
// put_byte into a file, the two calls every coding makes per byte, on the
// global objects, through cursors and through stretches. Prints MB/s at the
// fastest and at the average time of five runs.
//
//   streams_perftest [MiB]      (default 64; the file goes in the current
//                                directory and is removed at the end)

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "streams/block_file.h"
#include "streams/cursors.h"

namespace {

constexpr int runs = 5;
constexpr char file_name[] = "streams_perftest.tmp";

using qirva::BlockReader;
using qirva::BlockWriter;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// Opens name for writing, created or cut to length 0, and attaches
// BlockWriter to it, as the driver attaches its destination.
void open_output(const char* name) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::perror(name);
    std::exit(1);
  }
  BlockWriter.attach_write(fd);
}

// BlockWriter.close_write, then the close of the descriptor it leaves open.
void close_output() {
  const int fd = BlockWriter.descriptor();
  BlockWriter.close_write();
  close(fd);
}

// Writes n bytes of a repeating pattern through BlockWriter.
double time_put(std::int64_t n) {
  auto start = std::chrono::steady_clock::now();
  open_output(file_name);
  for (std::int64_t i = 0; i < n; ++i)
    BlockWriter.put_byte(static_cast<int>(i * 7 & 0xFF));
  close_output();
  return seconds_since(start);
}

// Reads the file back through BlockReader; the checksum keeps the loop alive.
double time_get(std::int64_t n, std::uint64_t& sum) {
  auto start = std::chrono::steady_clock::now();
  if (!BlockReader.open_read(file_name)) {
    std::perror(file_name);
    std::exit(1);
  }
  std::int64_t got = 0;
  for (;;) {
    int b = BlockReader.get_byte();
    if (BlockReader.at_end)
      break;
    sum += static_cast<std::uint64_t>(b);
    ++got;
  }
  BlockReader.close_read();
  double t = seconds_since(start);
  if (got != n) {
    std::fprintf(stderr, "read %lld bytes of %lld\n",
                 static_cast<long long>(got), static_cast<long long>(n));
    std::exit(1);
  }
  return t;
}

// Times one way of copying the file into a second one: copy_bytes does the
// copying between the opened streams and returns the bytes it copied.
template <typename Copy>
double time_copying(std::int64_t n, Copy copy_bytes) {
  auto start = std::chrono::steady_clock::now();
  BlockReader.open_read(file_name);
  open_output("streams_perftest.out.tmp");
  std::int64_t got = copy_bytes();
  close_output();
  BlockReader.close_read();
  double t = seconds_since(start);
  unlink("streams_perftest.out.tmp");
  if (got != n)
    std::exit(1);
  return t;
}

// A get_byte and a put_byte per byte, the shape of copy_ucs2le.
double time_copy(std::int64_t n) {
  return time_copying(n, [] {
    std::int64_t got = 0;
    for (;;) {
      int b = BlockReader.get_byte();
      if (BlockReader.at_end)
        return got;
      BlockWriter.put_byte(b);
      ++got;
    }
  });
}

// The copy again, through cursors as the codings' loops use them.
double time_cursor_copy(std::int64_t n) {
  return time_copying(n, [] {
    std::int64_t got = 0;
    qirva::ReadCursor in(BlockReader);
    qirva::WriteCursor out(BlockWriter);
    for (;;) {
      int b = in.get_byte();
      if (in.at_end())
        return got;
      out.put_byte(b);
      ++got;
    }
  });
}

// The copy through stretches and a unit between them, as the hot coders go.
double time_stretch_copy(std::int64_t n) {
  return time_copying(n, [] {
    std::int64_t got = 0;
    qirva::run_units(1, 1, [&got](auto& in, auto& out) {
      int b = in.get_byte();
      if (in.at_end())
        return false;
      out.put_byte(b);
      ++got;
      return true;
    });
    return got;
  });
}

void report(const char* what, std::int64_t n, const std::vector<double>& t) {
  double best = t[0];
  double total = 0;
  for (double x : t) {
    best = x < best ? x : best;
    total += x;
  }
  double mb = static_cast<double>(n) / 1e6;
  std::printf("%-16s %8.1f MB/s best %8.1f MB/s average (%d runs)\n", what,
              mb / best, mb * static_cast<double>(t.size()) / total,
              static_cast<int>(t.size()));
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 64;
  if (mib <= 0)
    mib = 64;
  std::int64_t n = mib << 20;
  std::printf("block streams, %lld MiB per run\n", static_cast<long long>(mib));
  std::vector<double> put, get, copy, cursor_copy, stretch_copy;
  std::uint64_t sum = 0;
  for (int i = 0; i < runs; ++i) {
    put.push_back(time_put(n));
    get.push_back(time_get(n, sum));
    copy.push_back(time_copy(n));
    cursor_copy.push_back(time_cursor_copy(n));
    stretch_copy.push_back(time_stretch_copy(n));
  }
  unlink(file_name);
  report("put_byte", n, put);
  report("get_byte", n, get);
  report("copy", n, copy);
  report("copy (cursors)", n, cursor_copy);
  report("copy (stretches)", n, stretch_copy);
  std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sum));
  return 0;
}

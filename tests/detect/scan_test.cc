#include "detect/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <thread>

#include "detect/detector.h"
#include "detect/transcode.h"
#include "tests/support/coding_harness.h"

namespace qirva::detect {
namespace {

class ScanTest : public harness::CodingTest {
 protected:
  // A file of the test's directory with these bytes, open for reading.
  int open_file(const std::string& bytes) {
    const std::string path = dir + "/file";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    close(fd);
    fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    return fd;
  }
};

constexpr std::size_t window = 65536;
constexpr std::size_t mib = 1 << 20;

// A line of ASCII, repeated to size bytes.
std::string ascii(std::size_t size) {
  std::string out;
  while (out.size() < size)
    out += "plain ASCII line of a log file\n";
  out.resize(size);
  return out;
}

// Where find_non_ascii looks in a regular file: all of the first 8 MiB,
// then 4 KiB samples evenly spread over the rest, the last one ending at the
// end of the file.
TEST_F(ScanTest, ARegularFileIsReadThenSampled) {
  // Not a whole number of samples past the first 8 MiB: the last sample is
  // still the last 4 KiB.
  const std::size_t big = 10 * mib + 255;
  const std::size_t sample_at = 8 * mib + (big - 8 * mib - 4096) / 256 * 100;
  struct Case {
    std::size_t size;
    std::size_t at;  // the byte that is not ASCII; size: none
    bool found;
    const char* why;
  };
  const Case cases[] = {
      {100000, 70000, true, "past the start"},
      {100000, 100000, false, "ASCII to the end"},
      {big, 8 * mib - 1, true, "the last byte read in full"},
      {big, sample_at + 10, true, "inside a sample"},
      {big, sample_at + 5000, false, "between two samples"},
      {big, big - 1, true, "the last byte, in the last sample"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string bytes = ascii(c.size);
    if (c.at < c.size)
      bytes[c.at] = '\xC0';
    const int fd = open_file(bytes);
    Scanner scan(fd);
    ASSERT_EQ(scan.read_start(window), 0);
    EXPECT_FALSE(scan.whole());
    bool found = true;
    EXPECT_EQ(scan.find_non_ascii(window, &found), 0);
    EXPECT_EQ(found, c.found);
    if (found) {
      // The window begins at an even offset, 256 bytes before the byte at
      // most, and runs on from there.
      const std::string& w = scan.window();
      const std::size_t from = (c.at - 256) & ~std::size_t{1};
      EXPECT_FALSE(scan.at_start());
      EXPECT_TRUE(harness::bytes_equal(w, bytes.substr(from, window)));
      EXPECT_EQ(scan.whole(), from + window >= c.size);
    }
    close(fd);
  }
}

// A stream is read on to its end; the window keeps what came just before the
// byte, at an even offset of the stream, and the rest of the block read
// with it.
TEST_F(ScanTest, AStreamIsReadOnToItsEnd) {
  struct Case {
    std::size_t size;
    std::size_t at;  // size: none
    const char* why;
  };
  const Case cases[] = {
      {300000, 200001, "at an odd offset, several blocks on"},
      {300000, 65536 + 100, "less than the lead-in into the next block"},
      {300000, 300000, "ASCII to the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string bytes = ascii(c.size);
    if (c.at < c.size)
      bytes[c.at] = '\xC0';
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    std::thread writer([&] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        ssize_t got =
            write(pipe_fds[1], bytes.data() + done, bytes.size() - done);
        if (got <= 0)
          break;
        done += static_cast<std::size_t>(got);
      }
      close(pipe_fds[1]);
    });
    Scanner scan(pipe_fds[0]);
    ASSERT_EQ(scan.read_start(window), 0);
    bool found = false;
    EXPECT_EQ(scan.find_non_ascii(window, &found), 0);
    EXPECT_EQ(found, c.at < c.size);
    if (found) {
      const std::string& w = scan.window();
      const std::size_t from = (c.at - 256) & ~std::size_t{1};
      EXPECT_GE(w.size(), window);
      EXPECT_TRUE(harness::bytes_equal(w, bytes.substr(from, w.size())));
      EXPECT_FALSE(scan.whole());
    } else {
      EXPECT_TRUE(scan.whole());
    }
    // The writer finishes once the rest is read.
    char rest[4096];
    while (read(pipe_fds[0], rest, sizeof rest) > 0) {
    }
    writer.join();
    close(pipe_fds[0]);
  }
}

// A failed read comes back as its errno value, from the scanner and from
// detect alike.
TEST_F(ScanTest, AReadErrorIsReturned) {
  struct Case {
    const char* path;
    int flags;
    int error;
    const char* why;
  };
  const Case cases[] = {
      {".", O_RDONLY | O_DIRECTORY, EISDIR, "a directory"},
      {"file", O_WRONLY | O_CREAT, EBADF, "a file open for writing only"},
  };
  Transcoder transcoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const int fd = open(c.path, c.flags, 0600);
    ASSERT_GE(fd, 0);
    Scanner scan(fd);
    EXPECT_EQ(scan.read_start(window), c.error);
    Verdict verdict;
    EXPECT_EQ(detect(transcoder, fd, &verdict), c.error);
    close(fd);
  }
}

}  // namespace
}  // namespace qirva::detect

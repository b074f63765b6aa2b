#include "detect/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "detect/detector.h"
#include "detect/transcode.h"
#include "tests/support/coding_harness.h"

namespace qirva::detect {
namespace {

using ScanTest = harness::CodingTest;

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

// What a gatherer keeps of a text: the bytes of interest, the short runs
// between them whole, and of a long run a line or a word at either end.
TEST(GathererTest, KeepsTheStretchesOfInterestWithTheirContext) {
  const std::size_t run = Gatherer::long_run;
  // A long run of English in lines of 40 bytes: two of them fill the
  // context.
  const std::string l = "a line of plain English text in ASCII.\n";
  std::string english;
  while (english.size() <= run)
    english += l;
  const std::string line = "the line before it: ";
  const std::string tail =
      "the line before it, exactly as long as the context, and a byte of "
      "interest after";
  ASSERT_EQ(tail.size(), Gatherer::context_bytes);
  struct Case {
    std::string text;
    std::string digest;
    bool from_start;
    bool to_end;
    bool all;
    const char* why;
  };
  const Case cases[] = {
      {"", "", false, false, false, "nothing"},
      {"abc \x80 def", "abc \x80 def", true, true, true,
       "short runs are kept whole"},
      {english + line + "\x80\x81 end", l + line + "\x80\x81 end", false, true,
       false, "a long run before: the lines of its end that fit"},
      {"\x80" + english + "\x81", "\x80" + l + l + l + l + "\x81", true, true,
       false,
       "a long run between: 80 bytes at most either side, in whole lines"},
      {"\x80 tail\n" + english,
       "\x80 tail\na line of plain English text in "
       "ASCII.\n",
       true, false, false,
       "a long run after: the lines that fit in the context"},
      {english + tail + "\x80", tail + "\x80", false, true, false,
       "a line as long as the context before it: kept whole"},
      {"\x80" + std::string(run, 'x') + "\x81",
       "\x80" + std::string(run, 'x') + "\x81", true, true, true,
       "a run of long_run bytes is no long run"},
      {std::string(run + 100, 'x') + "\x80",
       std::string(Gatherer::context_bytes, 'x') + "\x80", false, true, false,
       "no line or word end in the context: cut at its size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Gatherer gatherer(is_high_byte, 1 << 16);
    // In pieces, as blocks of a file come.
    for (std::size_t i = 0; i < c.text.size(); i += 7)
      gatherer.add(std::string_view(c.text).substr(i, 7));
    gatherer.finish();
    const Digest d = gatherer.digest();
    EXPECT_TRUE(harness::bytes_equal(d.bytes, c.digest));
    EXPECT_EQ(gatherer.found(), !c.digest.empty());
    EXPECT_EQ(d.from_start, c.from_start);
    EXPECT_EQ(d.to_end, c.to_end);
    EXPECT_EQ(d.all, c.all);
  }
}

TEST(GathererTest, StopsWhenFullAndAcrossGaps) {
  Gatherer gatherer(is_high_byte, 4);
  gatherer.add("ab\x80\x81\x82\x83\x84\x85");
  EXPECT_TRUE(gatherer.full());
  gatherer.add("\x86");
  gatherer.finish();
  Digest d = gatherer.digest();
  EXPECT_TRUE(harness::bytes_equal(d.bytes, "ab\x80\x81"));
  EXPECT_FALSE(d.to_end) << "the file goes on past a full digest";
  EXPECT_FALSE(d.all);

  // A gap ends the run in hand: what follows it is a stretch of its own.
  Gatherer sampled(is_high_byte, 1 << 16);
  sampled.add("\x80 one");
  sampled.gap();
  sampled.add("two \x81");
  sampled.finish();
  d = sampled.digest();
  EXPECT_TRUE(harness::bytes_equal(d.bytes, "\x80 onetwo \x81"));
  EXPECT_TRUE(d.to_end);
  EXPECT_FALSE(d.all) << "the gap left bytes out";
}

// Where read_on looks in a regular file: all of the first 8 MiB, then 4 KiB
// samples evenly spread over the rest, the last one ending at the end of the
// file. Every stretch it meets is gathered, each with its line.
TEST_F(ScanTest, ARegularFileIsReadThenSampled) {
  // Not a whole number of samples past the first 8 MiB: the last sample is
  // still the last 4 KiB.
  const std::size_t big = 10 * mib + 255;
  const std::size_t sample_at = 8 * mib + (big - 8 * mib - 4096) / 256 * 100;
  struct Case {
    std::size_t size;
    std::vector<std::size_t> at;  // the bytes that are not ASCII
    std::size_t found;            // how many of them read_on finds
    bool lines;  // the first one's context is whole lines, not a sample's
    const char* why;
  };
  const Case cases[] = {
      {100000, {70000}, 1, true, "past the start"},
      {100000, {}, 0, true, "ASCII to the end"},
      {3 * mib,
       {70000, 2 * mib, 3 * mib - 1},
       3,
       true,
       "all of them in a file of a few MiB"},
      {big, {8 * mib - 1}, 1, true, "the last byte read in full"},
      {big, {sample_at + 10}, 1, false, "inside a sample, near its start"},
      {big, {8 * mib + 10}, 1, false, "inside the first sample"},
      {big, {sample_at + 5000}, 0, true, "between two samples"},
      {big, {big - 1}, 1, true, "the last byte, in the last sample"},
      {8 * mib + 512 * 1024,
       {8 * mib + 3000},
       1,
       true,
       "samples closer than their size: each byte once"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string bytes = ascii(c.size);
    for (std::size_t at : c.at)
      bytes[at] = '\xC0';
    const int fd = open_file(bytes);
    Scanner scan(fd);
    ASSERT_EQ(scan.read_start(window), 0);
    EXPECT_FALSE(scan.whole());
    Gatherer gatherer(is_high_byte, window);
    gatherer.add(scan.window());
    EXPECT_EQ(scan.read_on(&gatherer), 0);
    const Digest d = gatherer.digest();
    EXPECT_EQ(static_cast<std::size_t>(
                  std::count(d.bytes.begin(), d.bytes.end(), '\xC0')),
              c.found);
    if (c.found > 0) {
      // The first with the lines before it that fit in the context.
      const std::size_t first = c.at[0];
      const std::size_t before = d.bytes.find('\xC0');
      EXPECT_LE(before, Gatherer::context_bytes);
      if (c.lines) {
        EXPECT_EQ(bytes[first - before - 1], '\n');
      }
      EXPECT_TRUE(harness::bytes_equal(d.bytes.substr(0, before),
                                       bytes.substr(first - before, before)));
      EXPECT_FALSE(d.from_start);
      EXPECT_FALSE(d.all);
      EXPECT_EQ(d.to_end, c.at.back() >= c.size - 30);
    } else {
      EXPECT_TRUE(d.bytes.empty());
    }
    close(fd);
  }
}

// The window reaches the end of a file that ends inside it, and of one
// exactly as long as it, which takes one read more to tell.
TEST_F(ScanTest, TheWindowKnowsWhereTheFileEnds) {
  struct Case {
    std::size_t size;
    bool whole;
    const char* why;
  };
  const Case cases[] = {
      {0, true, "an empty file"},
      {1000, true, "a short file"},
      {window - 1, true, "one byte less than the window"},
      {window, true, "as long as the window"},
      {window + 1, false, "one byte more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const int fd = open_file(ascii(c.size));
    Scanner scan(fd);
    ASSERT_EQ(scan.read_start(window), 0);
    EXPECT_EQ(scan.window().size(), std::min(c.size, window));
    EXPECT_EQ(scan.whole(), c.whole);
    close(fd);
  }
}

// A file that grows after it was opened, as a log does: the byte read to
// tell whether the window ends the file is kept in it.
TEST_F(ScanTest, AFileThatGrowsAfterItWasOpened) {
  const int fd = open_file(ascii(window));
  Scanner scan(fd);
  const int appender = open("file", O_WRONLY | O_APPEND);
  ASSERT_GE(appender, 0);
  ASSERT_EQ(write(appender, "more\n", 5), 5);
  close(appender);
  ASSERT_EQ(scan.read_start(window), 0);
  EXPECT_EQ(scan.window().size(), window + 1);
  EXPECT_EQ(scan.window().back(), 'm');
  EXPECT_FALSE(scan.whole());
  close(fd);
}

// A stream is read on to its end, or some MiBs past the first byte that is
// not ASCII.
TEST_F(ScanTest, AStreamIsReadOnToItsEnd) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> at;
    std::size_t found;
    const char* why;
  };
  const Case cases[] = {
      {300000, {200001}, 1, "several blocks on"},
      {300000, {65536 + 100}, 1, "just past the start"},
      {300000, {}, 0, "ASCII to the end"},
      {20 * mib,
       {100000, 5 * mib, 19 * mib},
       2,
       "not more than 8 MiB past the first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string bytes = ascii(c.size);
    for (std::size_t at : c.at)
      bytes[at] = '\xC0';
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
    Gatherer gatherer(is_high_byte, window);
    gatherer.add(scan.window());
    EXPECT_EQ(scan.read_on(&gatherer), 0);
    const Digest d = gatherer.digest();
    EXPECT_EQ(static_cast<std::size_t>(
                  std::count(d.bytes.begin(), d.bytes.end(), '\xC0')),
              c.found);
    EXPECT_EQ(scan.whole(), c.found == c.at.size());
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

#include "streams/block_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "streams/cursors.h"
#include "streams/lookahead.h"
#include "tests/support/coding_harness.h"

namespace qirva {
namespace {

// Each test works in a fresh directory with its own files, and leaves both
// streams closed.
class BlockFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = harness::make_temp_dir("qirva-streams");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    BlockReader.close_read();
    harness::close_output();
    if (!dir.empty()) {
      std::error_code err;
      std::filesystem::remove_all(dir, err);
      EXPECT_FALSE(err) << "cannot remove " << dir << ": " << err.message();
    }
  }

  std::string path(const char* name) const { return dir + "/" + name; }

  std::string write_file(const char* name, const std::string& data) {
    std::ofstream(path(name), std::ios::binary) << data;
    return path(name);
  }

  std::string read_file(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir;
};

TEST_F(BlockFileTest, EmptyInputEndsAtOnce) {
  ASSERT_TRUE(BlockReader.open_read(write_file("in", "").c_str()));
  EXPECT_EQ(BlockReader.get_byte(), 0);
  EXPECT_EQ(BlockReader.at_end, 1);
  // Sticky: every further read ends again.
  EXPECT_EQ(BlockReader.get_byte(), 0);
  EXPECT_EQ(BlockReader.at_end, 1);
}

TEST_F(BlockFileTest, ReadsAcrossBlockEdges) {
  // Around one and two blocks: the refill must bring exactly what is there.
  for (size_t n : {size_t{1}, size_t{block_size - 1}, size_t{block_size},
                   size_t{block_size + 1}, size_t{2 * block_size},
                   size_t{2 * block_size + 3}}) {
    SCOPED_TRACE(n);
    std::string data = harness::byte_pattern(n);
    ASSERT_TRUE(BlockReader.open_read(write_file("in", data).c_str()));
    EXPECT_EQ(harness::drain_reader(), data);
    BlockReader.close_read();
  }
}

TEST_F(BlockFileTest, ExactBlockRefillsOnceMoreForTheEnd) {
  std::string data = harness::byte_pattern(block_size);
  ASSERT_TRUE(BlockReader.open_read(write_file("in", data).c_str()));
  for (int i = 0; i < block_size; ++i) {
    ASSERT_EQ(BlockReader.get_byte(), static_cast<unsigned char>(data[i]));
    ASSERT_EQ(BlockReader.at_end, 0);
  }
  EXPECT_EQ(BlockReader.size, block_size);
  EXPECT_EQ(BlockReader.get_byte(), 0);
  EXPECT_EQ(BlockReader.at_end, 1);
  EXPECT_EQ(BlockReader.size, 0);
}

TEST_F(BlockFileTest, PushbackAfterTheEndIsReadAgain) {
  ASSERT_TRUE(BlockReader.open_read(write_file("in", "a").c_str()));
  EXPECT_EQ(BlockReader.get_byte(), 'a');
  EXPECT_EQ(BlockReader.get_byte(), 0);
  ASSERT_EQ(BlockReader.at_end, 1);
  BlockReader.unget_byte('x');
  EXPECT_EQ(BlockReader.at_end, 0);
  EXPECT_EQ(BlockReader.get_byte(), 'x');
  EXPECT_EQ(BlockReader.at_end, 0);
  EXPECT_EQ(BlockReader.get_byte(), 0);
  EXPECT_EQ(BlockReader.at_end, 1);
}

TEST_F(BlockFileTest, PushbackIsLastInFirstOutAheadOfTheBlock) {
  ASSERT_TRUE(BlockReader.open_read(write_file("in", "cd").c_str()));
  EXPECT_EQ(BlockReader.get_byte(), 'c');
  BlockReader.unget_byte('b');
  BlockReader.unget_byte('a');
  EXPECT_EQ(harness::drain_reader(), "abd");
}

TEST_F(BlockFileTest, UnreadStringGoesAheadOfEarlierPushback) {
  ASSERT_TRUE(BlockReader.open_read(write_file("in", "z").c_str()));
  BlockReader.unget_byte('q');
  LookaheadBuffer buf;
  buf.bytes[0] = 'x';
  buf.bytes[1] = 'y';
  buf.count = 2;
  unread_string(buf);
  EXPECT_EQ(buf.count, 2);  // the buffer itself is left as it was
  EXPECT_EQ(harness::drain_reader(), "xyqz");
}

TEST_F(BlockFileTest, ReadAppendKeepsNulAndNotTheEnd) {
  ASSERT_TRUE(
      BlockReader.open_read(write_file("in", std::string("a\0", 2)).c_str()));
  LookaheadBuffer buf;
  int b = -1;
  read_append(buf, b);
  EXPECT_EQ(b, 'a');
  read_append(buf, b);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(BlockReader.at_end, 0);
  ASSERT_EQ(buf.count, 2);  // the NUL of the input is a byte like any other
  read_append(buf, b);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(BlockReader.at_end, 1);
  EXPECT_EQ(buf.count, 2);  // the 0 of the end is not
  unread_string(buf);
  EXPECT_EQ(BlockReader.at_end, 0);
  EXPECT_EQ(harness::drain_reader(), std::string("a\0", 2));
}

TEST_F(BlockFileTest, UnreadStringOfNothingLeavesTheEnd) {
  ASSERT_TRUE(BlockReader.open_read(write_file("in", "").c_str()));
  LookaheadBuffer buf;
  int b = -1;
  read_append(buf, b);
  ASSERT_EQ(BlockReader.at_end, 1);
  unread_string(buf);
  EXPECT_EQ(BlockReader.at_end, 1);
}

TEST_F(BlockFileTest, ReopeningDiscardsPushback) {
  ASSERT_TRUE(BlockReader.open_read(write_file("in", "k").c_str()));
  BlockReader.unget_byte('x');
  BlockReader.close_read();
  ASSERT_TRUE(BlockReader.open_read(path("in").c_str()));
  EXPECT_EQ(harness::drain_reader(), "k");
}

TEST_F(BlockFileTest, MissingFileDoesNotOpen) {
  EXPECT_FALSE(BlockReader.open_read(path("absent").c_str()));
}

TEST_F(BlockFileTest, WritesWholeBlocksAndTheRestAtClose) {
  for (size_t n :
       {size_t{0}, size_t{1}, size_t{block_size - 1}, size_t{block_size},
        size_t{block_size + 1}, size_t{3 * block_size}}) {
    SCOPED_TRACE(n);
    std::string data = harness::byte_pattern(n);
    ASSERT_TRUE(harness::open_output(path("out")));
    for (char c : data)
      BlockWriter.put_byte(static_cast<unsigned char>(c));
    harness::close_output();
    EXPECT_EQ(BlockWriter.write_error(), 0);
    EXPECT_EQ(read_file("out"), data);
  }
}

TEST_F(BlockFileTest, FullBlockGoesOutOnlyWithTheNextByte) {
  ASSERT_TRUE(harness::open_output(path("out")));
  for (int i = 0; i < block_size; ++i)
    BlockWriter.put_byte(i);
  EXPECT_EQ(read_file("out").size(), 0u);
  BlockWriter.put_byte(1);
  EXPECT_EQ(read_file("out").size(), static_cast<size_t>(block_size));
  harness::close_output();
  EXPECT_EQ(read_file("out").size(), static_cast<size_t>(block_size + 1));
}

TEST_F(BlockFileTest, ReadErrorIsKeptAndEndsTheInput) {
  // Reading a directory fails with EISDIR: that must not pass for the end.
  ASSERT_TRUE(BlockReader.open_read(dir.c_str()));
  EXPECT_EQ(BlockReader.get_byte(), 0);
  EXPECT_EQ(BlockReader.at_end, 1);
  EXPECT_EQ(BlockReader.read_error(), EISDIR);
  BlockReader.close_read();
  ASSERT_TRUE(BlockReader.open_read(write_file("in", "a").c_str()));
  EXPECT_EQ(BlockReader.read_error(), 0);  // cleared by the next open
}

TEST_F(BlockFileTest, WriteErrorIsKept) {
  ASSERT_TRUE(harness::open_output("/dev/full"));
  for (int i = 0; i < 3 * block_size; ++i)
    BlockWriter.put_byte('x');
  harness::close_output();
  EXPECT_EQ(BlockWriter.write_error(), ENOSPC);
}

TEST_F(BlockFileTest, FileSizeLimitIsAWriteError) {
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ASSERT_TRUE(harness::open_output(path("out")));
  for (int i = 0; i < 2000; ++i)
    BlockWriter.put_byte('x');
  harness::close_output();
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(BlockWriter.write_error(), EFBIG);
  EXPECT_EQ(read_file("out").size(), 1000u);
}

TEST_F(BlockFileTest, AttachedDescriptorSurvivesBothPasses) {
  // The driver writes the intermediate file and reads it back through one
  // descriptor that it keeps open across both passes.
  int fd = open(path("tmp").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  std::string data = harness::byte_pattern(block_size + 5);
  BlockWriter.attach_write(fd);
  for (char c : data)
    BlockWriter.put_byte(static_cast<unsigned char>(c));
  BlockWriter.close_write();
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  BlockReader.attach_read(fd);
  EXPECT_EQ(harness::drain_reader(), data);
  BlockReader.close_read();
  EXPECT_GE(fcntl(fd, F_GETFD), 0);  // still open
  close(fd);
}

// The cursors are the streams' get_byte and put_byte on local copies of the
// position: every sequence of calls must behave as on the stream itself.
TEST_F(BlockFileTest, CursorReadsAsTheStreamDoes) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{block_size},
                   size_t{block_size + 1}, size_t{2 * block_size + 7}}) {
    SCOPED_TRACE(n);
    std::string data = harness::byte_pattern(n);
    ASSERT_TRUE(BlockReader.open_read(write_file("in", data).c_str()));
    std::string got;
    {
      ReadCursor in(BlockReader);
      for (;;) {
        int b = in.get_byte();
        ASSERT_EQ(in.at_end(), BlockReader.at_end != 0);
        if (in.at_end())
          break;
        got += static_cast<char>(b);
      }
      // Sticky, as on the stream.
      EXPECT_EQ(in.get_byte(), 0);
      EXPECT_TRUE(in.at_end());
    }
    EXPECT_EQ(got, data);
    BlockReader.close_read();
  }
}

TEST_F(BlockFileTest, CursorPushbackAndLookaheadInterleave) {
  // A byte pushed back through the cursor, and a lookahead on the stream
  // between store() and load(), are read again in order, also across the
  // block edge and after the end.
  std::string data = harness::byte_pattern(block_size + 3);
  ASSERT_TRUE(BlockReader.open_read(write_file("in", data).c_str()));
  std::string got;
  {
    ReadCursor in(BlockReader);
    for (int i = 0; i < block_size - 1; ++i)
      got += static_cast<char>(in.get_byte());
    int b = in.get_byte();  // the block's last byte
    in.unget_byte(b);
    in.store();
    LookaheadBuffer ahead;
    int x;
    read_append(ahead, x);  // the pushed-back byte
    read_append(ahead, x);  // the first byte of the next block
    unread_string(ahead);
    in.load();
    for (;;) {
      int c = in.get_byte();
      if (in.at_end())
        break;
      got += static_cast<char>(c);
    }
    in.unget_byte('z');
    EXPECT_FALSE(in.at_end());
    EXPECT_EQ(in.get_byte(), 'z');
    EXPECT_FALSE(in.at_end());
    EXPECT_EQ(in.get_byte(), 0);
    EXPECT_TRUE(in.at_end());
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(BlockReader.pushed_count(), 0);
}

TEST_F(BlockFileTest, CursorKeepsTheEndWhenTheInputGrowsAfterIt) {
  // After the end, a read that finds new bytes returns them with at_end
  // still set: only unget_byte or a new open clears it.
  std::string name = write_file("in", "a");
  ASSERT_TRUE(BlockReader.open_read(name.c_str()));
  ReadCursor in(BlockReader);
  EXPECT_EQ(in.get_byte(), 'a');
  EXPECT_EQ(in.get_byte(), 0);
  ASSERT_TRUE(in.at_end());
  std::ofstream(name, std::ios::binary | std::ios::app) << "bc";
  EXPECT_EQ(in.get_byte(), 'b');
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(in.get_byte(), 'c');
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(BlockReader.at_end, 1);
}

TEST_F(BlockFileTest, CursorWritesAsTheStreamDoes) {
  std::string data = harness::byte_pattern(2 * block_size + 5);
  ASSERT_TRUE(harness::open_output(path("out")));
  {
    WriteCursor out(BlockWriter);
    for (size_t i = 0; i < data.size() / 2; ++i)
      out.put_byte(static_cast<unsigned char>(data[i]));
    // Anything else that writes goes between store() and load().
    out.store();
    BlockWriter.put_byte(static_cast<unsigned char>(data[data.size() / 2]));
    out.load();
    for (size_t i = data.size() / 2 + 1; i < data.size(); ++i)
      out.put_byte(static_cast<unsigned char>(data[i]));
  }
  harness::close_output();
  EXPECT_EQ(BlockWriter.write_error(), 0);
  EXPECT_EQ(read_file("out"), data);
}

// A coding's loop over stretches and single units, copying the input:
// whatever the bytes per unit a stretch is cut to, every byte goes through
// once, in order, and a stretch never promises more than the blocks hold.
TEST_F(BlockFileTest, StretchesAndSingleUnitsCopyEveryByteOnce) {
  struct Shape {
    int in_per_unit;
    int out_per_unit;
  };
  for (Shape shape : {Shape{1, 1}, Shape{1, 2}, Shape{2, 1}, Shape{3, 2},
                      Shape{2, 3}, Shape{2, 91}}) {
    for (size_t n : {size_t{0}, size_t{5}, size_t{block_size - 1},
                     size_t{block_size}, size_t{3 * block_size + 2}}) {
      SCOPED_TRACE(testing::Message() << shape.in_per_unit << "/"
                                      << shape.out_per_unit << " " << n);
      std::string data = harness::byte_pattern(n);
      ASSERT_TRUE(BlockReader.open_read(write_file("in", data).c_str()));
      ASSERT_TRUE(harness::open_output(path("out")));
      {
        ReadCursor in(BlockReader);
        WriteCursor out(BlockWriter);
        for (;;) {
          {
            Stretch stretch(in, shape.in_per_unit, out, shape.out_per_unit);
            ASSERT_LE(stretch.units() * shape.in_per_unit, in.ready());
            ASSERT_LE(stretch.units() * shape.out_per_unit, out.room());
            for (auto units = stretch.units(); units > 0; --units) {
              // Fewer bytes than the most a unit may take, as a coding does.
              for (int i = 0; i < shape.in_per_unit && i < shape.out_per_unit;
                   ++i)
                stretch.put_byte(stretch.get_byte());
            }
          }
          int b = in.get_byte();
          if (in.at_end())
            break;
          out.put_byte(b);
        }
      }
      harness::close_output();
      BlockReader.close_read();
      EXPECT_EQ(read_file("out"), data);
    }
  }
}

TEST_F(BlockFileTest, StretchHasNoUnitsAfterPushbackOrTheEnd) {
  ASSERT_TRUE(BlockReader.open_read(write_file("in", "abc").c_str()));
  ASSERT_TRUE(harness::open_output(path("out")));
  ReadCursor in(BlockReader);
  WriteCursor out(BlockWriter);
  EXPECT_EQ(Stretch(in, 1, out, 1).units(), 0);  // nothing read in yet
  int a = in.get_byte();
  EXPECT_EQ(Stretch(in, 1, out, 1).units(), 2);
  EXPECT_EQ(Stretch(in, 3, out, 1).units(), 0);
  in.unget_byte(a);
  EXPECT_EQ(Stretch(in, 1, out, 1).units(), 0);
  EXPECT_EQ(in.get_byte(), 'a');
  {
    Stretch stretch(in, 1, out, 1);
    ASSERT_EQ(stretch.units(), 2);
    EXPECT_EQ(stretch.get_byte(), 'b');
    EXPECT_EQ(stretch.get_byte(), 'c');
  }
  EXPECT_EQ(in.get_byte(), 0);
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(Stretch(in, 1, out, 1).units(), 0);
}

// A coder that uses a stream itself while a cursor holds its position would
// read bytes twice or write over bytes: debug builds stop it at the call.
TEST_F(BlockFileTest, StreamRefusesItsOwnCallsWhileACursorHoldsIt) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is an assertion of debug builds";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string in_name = write_file("in", "abc");
  const std::string out_name = path("out");
  struct Case {
    const char* what;
    void (*call)();
  };
  const Case reads[] = {
      {"get_byte", [] { BlockReader.get_byte(); }},
      {"unget_byte", [] { BlockReader.unget_byte('x'); }},
      {"read_append",
       [] {
         LookaheadBuffer ahead;
         int b;
         read_append(ahead, b);
       }},
  };
  for (const Case& c : reads) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(BlockReader.open_read(in_name.c_str()));
    EXPECT_DEATH(
        {
          ReadCursor in(BlockReader);
          in.get_byte();
          c.call();
        },
        "cursor_live");
    // Between store() and load() the same call is the way to do it.
    {
      ReadCursor in(BlockReader);
      EXPECT_EQ(in.get_byte(), 'a');
      in.store();
      c.call();
      in.load();
    }
    BlockReader.close_read();
  }
  ASSERT_TRUE(harness::open_output(out_name));
  EXPECT_DEATH(
      {
        WriteCursor out(BlockWriter);
        out.put_byte('a');
        BlockWriter.put_byte('b');
      },
      "cursor_live");
  // Two cursors on one stream at once are the same fault.
  EXPECT_DEATH(
      {
        WriteCursor out(BlockWriter);
        WriteCursor again(BlockWriter);
      },
      "second cursor");
  {
    WriteCursor out(BlockWriter);
    out.put_byte('a');
    out.store();
    BlockWriter.put_byte('b');
    out.load();
    out.put_byte('c');
  }
  harness::close_output();
  EXPECT_EQ(read_file("out"), "abc");
#endif
}

}  // namespace
}  // namespace qirva

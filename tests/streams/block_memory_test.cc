// BlockFile over memory: the contract of the file streams (blocks, the end,
// pushback, the cursors) with a span to read and a string to write. Each
// case runs on a file and on memory alike where the two must agree.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "streams/block_file.h"
#include "streams/cursors.h"
#include "streams/lookahead.h"
#include "tests/support/coding_harness.h"

namespace qirva {
namespace {

enum class Source { file, memory };

const char* source_name(Source source) {
  return source == Source::file ? "file" : "memory";
}

class BlockMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = harness::make_temp_dir("qirva-memory");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    BlockReader.close_read();
    harness::close_output();
    std::error_code err;
    std::filesystem::remove_all(dir, err);
    EXPECT_FALSE(err) << "cannot remove " << dir << ": " << err.message();
  }

  std::string path(const char* name) const { return dir + "/" + name; }

  // Attaches BlockReader to data, as a file or as memory; data must live
  // until the stream is closed.
  void attach(Source source, const std::string& data) {
    if (source == Source::memory) {
      BlockReader.attach_read_memory(data.data(), data.size());
      return;
    }
    std::ofstream(path("in"), std::ios::binary) << data;
    ASSERT_TRUE(BlockReader.open_read(path("in").c_str()));
  }

  std::string dir;
};

constexpr Source both[] = {Source::file, Source::memory};

TEST_F(BlockMemoryTest, ReadsAcrossBlockEdgesAsAFileDoes) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{block_size - 1},
                   size_t{block_size}, size_t{block_size + 1},
                   size_t{2 * block_size}, size_t{2 * block_size + 3}}) {
    const std::string data = harness::byte_pattern(n);
    for (Source source : both) {
      SCOPED_TRACE(testing::Message() << source_name(source) << " " << n);
      attach(source, data);
      EXPECT_TRUE(harness::bytes_equal(harness::drain_reader(), data));
      // The end is sticky.
      EXPECT_EQ(BlockReader.get_byte(), 0);
      EXPECT_EQ(BlockReader.at_end, 1);
      EXPECT_EQ(BlockReader.read_error(), 0);
      BlockReader.close_read();
    }
  }
}

TEST_F(BlockMemoryTest, EmptyMemoryEndsAtOnce) {
  // A null pointer with no bytes is an empty input too, as an empty
  // string_view may hand over.
  const std::string empty;
  for (const char* data : {empty.data(), static_cast<const char*>(nullptr)}) {
    BlockReader.attach_read_memory(data, 0);
    EXPECT_EQ(BlockReader.get_byte(), 0);
    EXPECT_EQ(BlockReader.at_end, 1);
    EXPECT_EQ(BlockReader.get_byte(), 0);
    EXPECT_EQ(BlockReader.at_end, 1);
    EXPECT_EQ(BlockReader.descriptor(), -1);
    BlockReader.close_read();
  }
}

TEST_F(BlockMemoryTest, BlocksAreFullUntilTheLastAndTheEndRefillsOnceMore) {
  // The memory is handed out in whole blocks, as a file is: a coding's
  // stretch sees the same room in both.
  const std::string data = harness::byte_pattern(2 * block_size + 5);
  BlockReader.attach_read_memory(data.data(), data.size());
  size_t offset = 0;
  for (std::int32_t expected : {block_size, block_size, 5}) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(BlockReader.get_byte(), static_cast<unsigned char>(data[offset]));
    EXPECT_EQ(BlockReader.size, expected);
    BlockReader.pos = BlockReader.size;  // skip the rest of the block
    offset += static_cast<size_t>(expected);
  }
  EXPECT_EQ(BlockReader.get_byte(), 0);
  EXPECT_EQ(BlockReader.at_end, 1);
  EXPECT_EQ(BlockReader.size, 0);
}

TEST_F(BlockMemoryTest, PushbackAcrossARefill) {
  // The block's last byte and one before it go back after the block is used
  // up; they come again ahead of the next block, whose first byte follows.
  const std::string data = harness::byte_pattern(block_size + 3);
  for (Source source : both) {
    SCOPED_TRACE(source_name(source));
    attach(source, data);
    std::string got;
    for (int i = 0; i < block_size; ++i)
      got += static_cast<char>(BlockReader.get_byte());
    BlockReader.unget_byte(static_cast<unsigned char>(got.back()));
    BlockReader.unget_byte(static_cast<unsigned char>(got[got.size() - 2]));
    got.resize(got.size() - 2);
    got += harness::drain_reader();
    EXPECT_TRUE(harness::bytes_equal(got, data));
    BlockReader.close_read();
  }
}

TEST_F(BlockMemoryTest, CursorAndLookaheadAcrossTheEdgeAsOnAFile) {
  // A byte pushed back through the cursor, a lookahead on the stream that
  // refills, and a pushback after the end.
  const std::string data = harness::byte_pattern(block_size + 3);
  for (Source source : both) {
    SCOPED_TRACE(source_name(source));
    attach(source, data);
    std::string got;
    {
      ReadCursor in(BlockReader);
      for (int i = 0; i < block_size - 1; ++i)
        got += static_cast<char>(in.get_byte());
      int b = in.get_byte();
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
      EXPECT_EQ(in.get_byte(), 'z');
      EXPECT_FALSE(in.at_end());
      EXPECT_EQ(in.get_byte(), 0);
      EXPECT_TRUE(in.at_end());
    }
    EXPECT_TRUE(harness::bytes_equal(got, data));
    EXPECT_EQ(BlockReader.pushed_count(), 0);
    BlockReader.close_read();
  }
}

TEST_F(BlockMemoryTest, WritesAppendToTheStringAcrossBlockEdges) {
  for (size_t n :
       {size_t{0}, size_t{1}, size_t{block_size - 1}, size_t{block_size},
        size_t{block_size + 1}, size_t{3 * block_size}}) {
    SCOPED_TRACE(n);
    const std::string data = harness::byte_pattern(n);
    // What the string held before stays in front.
    std::string out = "kept";
    BlockWriter.attach_write_memory(&out);
    EXPECT_EQ(BlockWriter.descriptor(), -1);
    for (char c : data)
      BlockWriter.put_byte(static_cast<unsigned char>(c));
    BlockWriter.close_write();
    EXPECT_EQ(BlockWriter.write_error(), 0);
    EXPECT_TRUE(harness::bytes_equal(out, "kept" + data));
  }
}

TEST_F(BlockMemoryTest, FullBlockGoesOutOnlyWithTheNextByte) {
  std::string out;
  BlockWriter.attach_write_memory(&out);
  for (int i = 0; i < block_size; ++i)
    BlockWriter.put_byte(i);
  EXPECT_EQ(out.size(), 0u);
  BlockWriter.put_byte(1);
  EXPECT_EQ(out.size(), static_cast<size_t>(block_size));
  BlockWriter.close_write();
  EXPECT_EQ(out.size(), static_cast<size_t>(block_size + 1));
  // Closed, the stream lets the string go: later bytes do not reach it.
  BlockWriter.put_byte('x');
  BlockWriter.close_write();
  EXPECT_EQ(out.size(), static_cast<size_t>(block_size + 1));
}

TEST_F(BlockMemoryTest, StretchesCopyMemoryToMemory) {
  // A coding's loop of stretches and single units, as the file test runs
  // it, between a span and a string.
  struct Shape {
    int in_per_unit;
    int out_per_unit;
  };
  for (Shape shape : {Shape{1, 1}, Shape{1, 2}, Shape{2, 1}, Shape{2, 91}}) {
    for (size_t n : {size_t{0}, size_t{5}, size_t{block_size - 1},
                     size_t{block_size}, size_t{3 * block_size + 2}}) {
      SCOPED_TRACE(testing::Message() << shape.in_per_unit << "/"
                                      << shape.out_per_unit << " " << n);
      const std::string data = harness::byte_pattern(n);
      std::string out;
      BlockReader.attach_read_memory(data.data(), data.size());
      BlockWriter.attach_write_memory(&out);
      {
        ReadCursor in(BlockReader);
        WriteCursor cursor(BlockWriter);
        for (;;) {
          {
            Stretch stretch(in, shape.in_per_unit, cursor, shape.out_per_unit);
            for (auto units = stretch.units(); units > 0; --units) {
              for (int i = 0; i < shape.in_per_unit && i < shape.out_per_unit;
                   ++i)
                stretch.put_byte(stretch.get_byte());
            }
          }
          int b = in.get_byte();
          if (in.at_end())
            break;
          cursor.put_byte(b);
        }
      }
      BlockWriter.close_write();
      BlockReader.close_read();
      EXPECT_TRUE(harness::bytes_equal(out, data));
    }
  }
}

TEST_F(BlockMemoryTest, AttachingADescriptorOrAFileLeavesTheMemory) {
  // After memory, a stream attached to a file reads and writes the file,
  // and neither the span nor the string is touched again.
  const std::string memory = "memory";
  std::string out;
  BlockReader.attach_read_memory(memory.data(), memory.size());
  EXPECT_EQ(BlockReader.get_byte(), 'm');
  BlockReader.close_read();
  std::ofstream(path("in"), std::ios::binary) << "file";
  ASSERT_TRUE(BlockReader.open_read(path("in").c_str()));
  EXPECT_EQ(harness::drain_reader(), "file");
  BlockReader.close_read();
  BlockReader.attach_read_memory(memory.data(), memory.size());
  const int fd = open(path("in").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  BlockReader.attach_read(fd);
  EXPECT_EQ(harness::drain_reader(), "file");
  BlockReader.close_read();
  close(fd);

  // A new attach starts an empty block, as it does between two files.
  BlockWriter.attach_write_memory(&out);
  BlockWriter.put_byte('a');
  ASSERT_TRUE(harness::open_output(path("out")));
  BlockWriter.put_byte('b');
  harness::close_output();
  EXPECT_EQ(out, "");
  std::ifstream written(path("out"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "b");
}

}  // namespace
}  // namespace qirva

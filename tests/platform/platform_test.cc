#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/coding_harness.h"

namespace qirva::platform {
namespace {

// Each test runs in a fresh current directory, as a run of the programs
// makes its files there.
class PlatformTest : public harness::CodingTest {};

std::string contents(const std::filesystem::path& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const std::filesystem::path& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every byte value, line ends and the end-of-file byte of text streams among
// them: a stream that translated any of them would change the text.
std::string every_byte() {
  std::string bytes = "a\r\nb\n\r\x1A\x00z";
  bytes.push_back('\0');
  for (int b = 0; b < 256; ++b)
    bytes += static_cast<char>(b);
  return bytes;
}

std::string read_all(int fd) {
  std::string out;
  char buffer[100];
  int err = 0;
  for (;;) {
    const std::ptrdiff_t got = read_some(fd, buffer, sizeof buffer, &err);
    EXPECT_GE(got, 0) << error_text(err);
    if (got <= 0)
      return out;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

void write_all(int fd, const std::string& bytes) {
  int err = 0;
  for (std::size_t done = 0; done < bytes.size();) {
    const std::ptrdiff_t put =
        write_some(fd, bytes.data() + done, bytes.size() - done, &err);
    ASSERT_GT(put, 0) << error_text(err);
    done += static_cast<std::size_t>(put);
  }
}

TEST_F(PlatformTest, FilesCarryEveryByteUnchanged) {
  const std::string bytes = every_byte();
  const int out = open_for_writing("bytes");
  ASSERT_GE(out, 0);
  write_all(out, bytes);
  EXPECT_EQ(close_file(out), 0);
  EXPECT_EQ(contents("bytes"), bytes);
  const int in = open_for_reading("bytes");
  ASSERT_GE(in, 0);
  EXPECT_EQ(read_all(in), bytes);
  EXPECT_EQ(read_all(in), "") << "the end is not sticky";
  EXPECT_EQ(close_file(in), 0);
}

TEST_F(PlatformTest, OpeningForWritingCutsNothingAndCutToEmptyDoes) {
  put("text", "0123456789");
  const int fd = open_for_writing("text");
  ASSERT_GE(fd, 0);
  const FileId before = file_id(fd);
  EXPECT_TRUE(before.regular);
  EXPECT_EQ(before.size, 10);
  EXPECT_EQ(contents("text"), "0123456789");
  EXPECT_EQ(cut_to_empty(fd), 0);
  EXPECT_EQ(file_id(fd).size, 0);
  write_all(fd, "ab");
  EXPECT_EQ(sync_data(fd), 0);
  EXPECT_EQ(close_file(fd), 0);
  EXPECT_EQ(contents("text"), "ab") << "the cut left the offset behind";
}

TEST_F(PlatformTest, RewindReadsAFileAgainFromItsStart) {
  char name[] = "qirvaXXXXXX";
  int fd = -1;
  ASSERT_EQ(create_unique_file(name, &fd), 0);
  write_all(fd, "written");
  EXPECT_EQ(rewind_file(fd), 0);
  EXPECT_EQ(read_all(fd), "written");
  EXPECT_EQ(close_file(fd), 0);
  EXPECT_EQ(remove_file(name), 0);
}

TEST_F(PlatformTest, UniqueFilesAreNewEachTimeUnderTheTemplate) {
  char first[] = "qirvaXXXXXX";
  char second[] = "qirvaXXXXXX";
  int fd1 = -1;
  int fd2 = -1;
  ASSERT_EQ(create_unique_file(first, &fd1), 0);
  ASSERT_EQ(create_unique_file(second, &fd2), 0);
  EXPECT_NE(std::string(first), second);
  for (const char* name : {first, second}) {
    EXPECT_EQ(std::string(name, 5), "qirva");
    for (const char* p = name + 5; *p != '\0'; ++p)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(*p))) << name;
    EXPECT_EQ(std::string(name).size(), sizeof "qirvaXXXXXX" - 1);
  }
  EXPECT_NE(file_id(fd1).inode, file_id(fd2).inode);
  // Removed while still open, as the programs do on every path (Windows
  // may keep the name until the close).
  EXPECT_EQ(remove_file(first), 0);
  EXPECT_EQ(close_file(fd1), 0);
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_EQ(close_file(fd2), 0);
  EXPECT_EQ(remove_file(second), 0);
  EXPECT_NE(remove_file(second), 0) << "a missing file was removed";
}

TEST_F(PlatformTest, OneFileUnderTwoNamesOrOpensHasOneIdentity) {
  put("a", "x");
  put("b", "x");
  std::filesystem::create_directory("d");
  const int fd = open_for_reading("a");
  ASSERT_GE(fd, 0);
  const FileId a = file_id(fd);
  const FileId by_name = file_id_of_name("a");
  const FileId by_path =
      file_id_of_name(("./d/../" + std::string("a")).c_str());
  const FileId b = file_id_of_name("b");
  EXPECT_TRUE(a.regular && by_name.regular && by_path.regular && b.regular);
  EXPECT_TRUE(a.device == by_name.device && a.inode == by_name.inode);
  EXPECT_TRUE(a.device == by_path.device && a.inode == by_path.inode);
  EXPECT_FALSE(a.device == b.device && a.inode == b.inode);
  EXPECT_FALSE(file_id_of_name("d").regular) << "a directory";
  EXPECT_FALSE(file_id_of_name("missing").regular);
  EXPECT_EQ(close_file(fd), 0);
}

TEST_F(PlatformTest, CyrillicNamesOpenAndShowAsTheirUtf8) {
  const char name[] = "\xD0\x9F\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE.txt";
  const int fd = open_for_writing(name);
  ASSERT_GE(fd, 0) << error_text(last_error());
  write_all(fd, "text");
  EXPECT_EQ(close_file(fd), 0);
  EXPECT_EQ(contents(std::filesystem::path(u8"Письмо.txt")), "text");
  EXPECT_TRUE(file_id_of_name(name).regular);
  EXPECT_EQ(remove_file(name), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(u8"Письмо.txt")));
}

TEST_F(PlatformTest, AMissingFileFailsWithTheSystemsReason) {
  EXPECT_LT(open_for_reading("missing"), 0);
  const std::string reason = error_text(last_error());
  ASSERT_FALSE(reason.empty());
  EXPECT_NE(reason.back(), '\n');
  EXPECT_NE(reason.back(), '.');
  EXPECT_NE(reason.find_first_not_of(" \r\n"), std::string::npos);
}

TEST_F(PlatformTest, AnExclusiveLockKeepsASecondRunAwayButNotTheRunsOwnIo) {
  put("source", "original");
  const int first = open_for_reading("source");
  const int second = open_for_reading("source");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  const int lock = duplicate(first);
  ASSERT_GE(lock, 3);
  EXPECT_EQ(try_lock(lock, false), 0);
  EXPECT_EQ(try_lock(second, false), 0) << "two shared locks at once";
  const int busy = try_lock(second, true);
  EXPECT_TRUE(is_lock_busy(busy)) << error_text(busy);
  EXPECT_EQ(close_file(second), 0);
  wait_for_lock(lock, true);
  const int third = open_for_reading("source");
  ASSERT_GE(third, 0);
  EXPECT_TRUE(is_lock_busy(try_lock(third, false)));
  // The run that holds the lock reads its source and writes it in place.
  EXPECT_EQ(read_all(first), "original");
  const int out = open_for_writing("source");
  ASSERT_GE(out, 0);
  EXPECT_EQ(cut_to_empty(out), 0);
  write_all(out, "converted");
  EXPECT_EQ(close_file(out), 0);
  EXPECT_EQ(contents("source"), "converted");
  // The lock goes with the last descriptor of the open file it was taken on.
  EXPECT_EQ(close_file(lock), 0);
  EXPECT_EQ(close_file(first), 0);
  EXPECT_EQ(try_lock(third, true), 0) << "the lock outlived its descriptors";
  EXPECT_EQ(close_file(third), 0);
}

// An in-place run takes the lock exclusively, then again after its decode
// pass: the second time must not let another run in for a moment. The
// other run tries without a pause while this one takes it again and again.
TEST_F(PlatformTest, TakingAnExclusiveLockAgainLetsNoOneIn) {
  put("source", "original");
  const int mine = open_for_reading("source");
  const int theirs = open_for_reading("source");
  ASSERT_GE(mine, 0);
  ASSERT_GE(theirs, 0);
  wait_for_lock(mine, true);
  std::atomic<bool> stop{false};
  std::atomic<bool> got_it{false};
  // A run that came in lets go at once, so that the wait below ends.
  std::thread other([&] {
    while (!stop && !got_it) {
      got_it = try_lock(theirs, true) == 0;
      if (got_it)
        close_file(theirs);
    }
  });
  for (int i = 0; i < 2000 && !got_it; ++i)
    wait_for_lock(mine, true);
  stop = true;
  other.join();
  EXPECT_FALSE(got_it) << "another run came in while the lock was held";
  EXPECT_EQ(close_file(mine), 0);
  if (!got_it) {
    EXPECT_EQ(close_file(theirs), 0);
  }
}

TEST_F(PlatformTest, TheCurrentDirectoryEndsInTheSeparator) {
  const std::string cwd = current_directory();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(cwd.back(), path_separator);
  EXPECT_EQ(cwd.substr(0, cwd.size() - 1),
            std::filesystem::current_path().string());
}

}  // namespace
}  // namespace qirva::platform

#include "detect/transcode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "detect/engine.h"
#include "registry/registry.h"
#include "streams/block_file.h"
#include "tests/support/coding_harness.h"

namespace qirva::detect {
namespace {

class TranscodeTest : public harness::CodingTest {};

std::vector<int> code_points(const Text& text) {
  return {text.begin(), text.end()};
}

// A text with every byte value, and with forms of the seven-bit codings.
std::string mixed_input() {
  std::string input = harness::all_bytes() + "<sh>shh y` [U+0416] \xD0\x96";
  return input + input;
}

TEST_F(TranscodeTest, DecodesAsQirvasDecodePassDoes) {
  Transcoder transcoder;
  const std::string input = mixed_input();
  for (int n : candidate_codings()) {
    SCOPED_TRACE(coding_letter(n));
    start_new_run();
    const std::vector<int> expected =
        harness::code_points_of(harness::decode_bytes(n, input));
    Text text;
    DecodeFaults faults;
    ASSERT_EQ(transcoder.decode(n, input, &text, &faults), 0);
    EXPECT_TRUE(harness::code_points_equal(code_points(text), expected));
  }
}

TEST_F(TranscodeTest, EncodesAsQirvasEncodePassDoes) {
  Transcoder transcoder;
  const Text text = u"\u041F\u0440\u0438\u0432\u0435\u0442 \u2116 \u20AC a";
  for (int n : candidate_codings()) {
    SCOPED_TRACE(coding_letter(n));
    start_new_run();
    const std::string expected = harness::encode_units(n, std::u16string(text));
    std::string bytes;
    bool lossless = false;
    ASSERT_EQ(transcoder.encode(n, text, &bytes, &lossless), 0);
    EXPECT_TRUE(harness::bytes_equal(bytes, expected));
    // KOI8-R has neither the numero sign nor the euro; CP1251 has both.
    if (n == coding::koi8r) {
      EXPECT_FALSE(lossless);
    }
    if (n == coding::cp1251 || n == coding::utf8) {
      EXPECT_TRUE(lossless);
    }
  }
}

TEST_F(TranscodeTest, CountsTheFaultsOfEachDecodeOnItsOwn) {
  Transcoder transcoder;
  Text text;
  DecodeFaults faults;
  // CP1251 lacks 0x98: each of its bytes counts.
  ASSERT_EQ(transcoder.decode(coding::cp1251, "a\x98 b\x98", &text, &faults),
            0);
  EXPECT_EQ(faults.unmapped, 2);
  EXPECT_EQ(faults.skipped, 0);
  // A UTF-8 lead byte of a four-byte form is skipped and counted.
  ASSERT_EQ(transcoder.decode(coding::utf8, "\xF0\x9F\x98\x80", &text, &faults),
            0);
  EXPECT_EQ(faults.skipped, 1);
  EXPECT_EQ(faults.unmapped, 0);
  // A seven-bit coding flags bytes from 0x80.
  ASSERT_EQ(transcoder.decode(coding::koi7, "ab\xC1", &text, &faults), 0);
  EXPECT_EQ(faults.unmapped, 1);
  // The next conversion starts from a clean state.
  ASSERT_EQ(transcoder.decode(coding::cp1251, "abc", &text, &faults), 0);
  EXPECT_EQ(faults.unmapped, 0);
  EXPECT_EQ(faults.skipped, 0);
}

TEST_F(TranscodeTest, ReadsAndWritesMoreThanOneBlock) {
  Transcoder transcoder;
  std::string input(3 * block_size + 7, '\xC0');  // CP1251 capital A
  Text text;
  DecodeFaults faults;
  ASSERT_EQ(transcoder.decode(coding::cp1251, input, &text, &faults), 0);
  ASSERT_EQ(text.size(), input.size());
  EXPECT_EQ(text.front(), 0x0410);
  EXPECT_EQ(text.back(), 0x0410);
  std::string bytes;
  bool lossless = false;
  ASSERT_EQ(transcoder.encode(coding::cp1251, text, &bytes, &lossless), 0);
  EXPECT_TRUE(harness::bytes_equal(bytes, input));
}

TEST_F(TranscodeTest, DecodesFormsAcrossTheBlockEdgeAsTheFilePassDoes) {
  // The memory is handed to the decoders in blocks, as a file is: a form, an
  // escape or a lookahead that straddles the edge reads as it does there.
  // The edge falls after shift bytes of the forms: inside the UTF-8 form
  // (1, 2), the bracket form (5) and the escape (9).
  const std::string forms = "\xE2\x84\x96<sh>[U+0416]y`";
  Transcoder transcoder;
  for (int shift : {1, 2, 5, 9}) {
    const std::string input =
        std::string(block_size - shift, 'a') + forms + mixed_input();
    for (int n : candidate_codings()) {
      SCOPED_TRACE(testing::Message() << coding_letter(n) << " " << shift);
      start_new_run();
      const std::vector<int> expected =
          harness::code_points_of(harness::decode_bytes(n, input));
      const std::int64_t expected_skips = utf8_skips;
      Text text;
      DecodeFaults faults;
      ASSERT_EQ(transcoder.decode(n, input, &text, &faults), 0);
      EXPECT_TRUE(harness::code_points_equal(code_points(text), expected));
      EXPECT_EQ(faults.skipped, expected_skips);
    }
  }
}

TEST_F(TranscodeTest, EncodesAcrossTheBlockEdgeAsTheFilePassDoes) {
  // Units straddle the input block's edge, and the output fills more than
  // one block.
  Text text(block_size / 2 - 1, u'\u0436');
  text += u"\u041F\u0440\u0438\u0432\u0435\u0442 \u2116 \u20AC a\u0416";
  text += Text(block_size, u'b');
  Transcoder transcoder;
  for (int n : candidate_codings()) {
    SCOPED_TRACE(coding_letter(n));
    start_new_run();
    const std::string expected = harness::encode_units(n, text);
    std::string bytes;
    bool lossless = false;
    ASSERT_EQ(transcoder.encode(n, text, &bytes, &lossless), 0);
    EXPECT_TRUE(harness::bytes_equal(bytes, expected));
  }
}

TEST_F(TranscodeTest, OutputReplacesWhatTheStringHeld) {
  Transcoder transcoder;
  std::string bytes = "left over";
  bool lossless = false;
  ASSERT_EQ(transcoder.encode(coding::cp1251, u"\u0410", &bytes, &lossless), 0);
  EXPECT_TRUE(harness::bytes_equal(bytes, "\xC0"));
  Text text = u"left over";
  DecodeFaults faults;
  ASSERT_EQ(transcoder.decode(coding::cp1251, "", &text, &faults), 0);
  EXPECT_TRUE(text.empty());
}

// A transcoder that ran the coders through in-memory files would take a
// closed standard descriptor (standard input would then read the coders'
// output), besides system calls for every candidate.
TEST_F(TranscodeTest, OpensNoDescriptor) {
  const int saved = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(close(STDIN_FILENO), 0);
  Transcoder transcoder;
  Text text;
  DecodeFaults faults;
  const int decoded =
      transcoder.decode(coding::koi8r, "\xF0\xD2\xC9", &text, &faults);
  std::string bytes;
  bool lossless = false;
  const int encoded = transcoder.encode(coding::cp866, text, &bytes, &lossless);
  // Any descriptor opened meanwhile would be the lowest free one.
  errno = 0;
  const bool taken = fcntl(STDIN_FILENO, F_GETFD) >= 0;
  const int err = errno;
  ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
  close(saved);
  EXPECT_FALSE(taken);
  EXPECT_EQ(err, EBADF);
  EXPECT_EQ(decoded, 0);
  EXPECT_EQ(encoded, 0);
  EXPECT_TRUE(harness::bytes_equal(bytes, "\x8F\xE0\xA8"));
  EXPECT_EQ(BlockReader.descriptor(), -1);
  EXPECT_EQ(BlockWriter.descriptor(), -1);
}

}  // namespace
}  // namespace qirva::detect

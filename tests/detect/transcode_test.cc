#include "detect/transcode.h"

#include <gtest/gtest.h>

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
  ASSERT_TRUE(transcoder.ready());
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

}  // namespace
}  // namespace qirva::detect

#include "codings/ucs2.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "registry/registry.h"
#include "streams/block_file.h"
#include "tests/support/coding_harness.h"

namespace qirva {
namespace {

using harness::bytes_equal;
using harness::CheckedPathOnly;
using harness::decode_bytes;
using harness::encode_units;
using harness::hex_dump;
using harness::translate;
using std::string_literals::operator""s;

using coding::ucs2le;
using coding::utf16be;
using coding::utf8;

class Ucs2Test : public harness::CodingTest {};

// Each pair with its bytes exchanged; a lone last byte dropped.
std::string swapped(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out += bytes[i + 1];
    out += bytes[i];
  }
  return out;
}

std::string even_part(const std::string& bytes) {
  return bytes.substr(0, bytes.size() & ~size_t{1});
}

void expect_passes(const std::string& input) {
  EXPECT_TRUE(bytes_equal(decode_bytes(ucs2le, input), even_part(input)));
  EXPECT_TRUE(bytes_equal(encode_units(ucs2le, input), even_part(input)));
  EXPECT_TRUE(bytes_equal(decode_bytes(utf16be, input), swapped(input)));
  EXPECT_TRUE(bytes_equal(encode_units(utf16be, input), swapped(input)));
}

// Both routines serve as decoder and encoder: each pass of each coding,
// through the checked path alone and through the stretches at each vector
// width, whose kernels copy or swap whole words.
void expect_both_passes(const std::string& input) {
  {
    SCOPED_TRACE("checked path alone");
    CheckedPathOnly checked;
    expect_passes(input);
  }
  for (VectorWidth width : harness::vector_widths()) {
    SCOPED_TRACE(harness::width_name(width));
    harness::VectorsUpTo up_to(width);
    expect_passes(input);
  }
}

TEST_F(Ucs2Test, CopiesAndSwapsPairsAndDropsALoneLastByte) {
  const struct {
    std::string input;
    const char* why;
  } cases[] = {
      {"", "empty"},
      {"A", "a lone byte gives nothing"},
      {"A\0B"s, "the odd last byte dropped"},
      {"\xFF\xFE"
       "A",
       "a byte-order mark is a unit like any other"},
      {"\x3D\xD8\x00\xDE"s, "surrogate halves are not paired"},
      {"\0\0\xFF\xFF"s, "U+0000 and U+FFFF"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.why << ": " << hex_dump(row.input));
    expect_both_passes(row.input);
  }
}

// Inputs that end at, just before and just after the block edges, in whole
// pairs and with a lone byte, so that the last pair is read through the
// refill and the end test comes at every place.
TEST_F(Ucs2Test, PairsAcrossBlockEdges) {
  std::mt19937 random(16);
  for (int size : {block_size - 3, block_size - 2, block_size - 1, block_size,
                   block_size + 1, block_size + 2, 2 * block_size + 3}) {
    SCOPED_TRACE(size);
    std::string input(size, '\0');
    for (char& b : input)
      b = static_cast<char>(random());
    expect_both_passes(input);
  }
}

// Every length that covers the kernels' words of eight and sixteen pairs
// twice, with a lone last byte and without: the pairs after the last whole
// word go to the unit.
TEST_F(Ucs2Test, PairsOfEveryLengthAroundTheKernelsWords) {
  const std::string pattern = harness::byte_pattern(80);
  for (std::size_t size = 0; size <= pattern.size(); ++size) {
    SCOPED_TRACE(size);
    expect_both_passes(pattern.substr(0, size));
  }
}

TEST_F(Ucs2Test, TranslationsBetweenTheTwoAndUtf8) {
  const struct {
    int source;
    int result;
    std::string input;
    std::string expected;
  } cases[] = {
      {ucs2le, utf16be, "\xFF\xFE\x41\x00"s, "\xFE\xFF\x00\x41"s},
      {utf16be, ucs2le, "\xFE\xFF\x00\x41\x42"s, "\xFF\xFE\x41\x00"s},
      {utf16be, utf8, "\xD8\x3D\xDE\x00"s, "\xED\xA0\xBD\xED\xB8\x80"},
      {utf16be, utf16be, "\x04\x1F\x00"s, "\x04\x1F"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.source << "->" << row.result << " "
                                    << hex_dump(row.input));
    start_new_run();
    EXPECT_TRUE(bytes_equal(translate(row.source, row.result, row.input),
                            row.expected));
  }
}

}  // namespace
}  // namespace qirva

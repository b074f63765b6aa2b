#include "state/state.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "data/char_names.h"
#include "data/substitutions.h"
#include "registry/registry.h"

namespace qirva {
namespace {

// Leaves something in every piece of the state, as a conversion would.
void fill_state() {
  for (int b = 0; b < 256; ++b) {
    byte_to_unicode[b] = 0x0400 + b;
    unmapped_bytes[b] = 1;
  }
  utf8_skips = 7;
  substitution_mode = mode_u;
  unconverted_chars[0x20AC] = 1;
  char_names[0x4E00] = "A NAME";
  substitutions[0x4E00] = "<text>";
  byte_of_char[0x0416] = 0xF6;
}

void expect_start_of_program(const char* when) {
  SCOPED_TRACE(when);
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(byte_to_unicode[b], 0) << "byte " << b;
    EXPECT_EQ(unmapped_bytes[b], 0) << "byte " << b;
  }
  EXPECT_EQ(utf8_skips, 0);
  EXPECT_EQ(substitution_mode, mode_none);
  EXPECT_TRUE(unconverted_chars.empty());
  EXPECT_TRUE(char_names.empty());
  EXPECT_TRUE(substitutions.empty());
  EXPECT_TRUE(byte_of_char.empty());
}

class StateTest : public ::testing::Test {
 protected:
  void TearDown() override { reset_conversion_state(); }
};

// Tests and fuzz targets run many conversions in one process: nothing one
// leaves may reach the next.
TEST_F(StateTest, ResetPutsEveryPieceBack) {
  fill_state();
  reset_conversion_state();
  expect_start_of_program("after a conversion");
  reset_conversion_state();
  expect_start_of_program("twice over");
}

TEST_F(StateTest, PrepareBeginsAConversionInEachMode) {
  const struct {
    std::int32_t mode;
    std::size_t substitution_count;
  } cases[] = {
      {mode_none, 0},
      {mode_s, static_cast<std::size_t>(substitution_count)},
      {mode_u, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.mode);
    fill_state();
    prepare_state(row.mode);
    // The bytes below 128 are ASCII; the upper half has no characters
    // until a pass loads its table.
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(byte_to_unicode[b], b < 128 ? b : 0) << "byte " << b;
      EXPECT_EQ(unmapped_bytes[b], 0) << "byte " << b;
    }
    EXPECT_EQ(utf8_skips, 0);
    EXPECT_EQ(substitution_mode, row.mode);
    EXPECT_EQ(substitutions.size(), row.substitution_count);
    EXPECT_EQ(char_names.size(), static_cast<std::size_t>(char_name_count));
    EXPECT_EQ(char_names.count(0x4E00), 0u) << "a name from before";
    EXPECT_TRUE(unconverted_chars.empty());
    EXPECT_TRUE(byte_of_char.empty());
  }
}

}  // namespace
}  // namespace qirva

#ifndef QIRVA_TESTS_SUPPORT_CODING_HARNESS_H_
#define QIRVA_TESTS_SUPPORT_CODING_HARNESS_H_

// Helpers for the coding tests, in namespace qirva::harness (not
// qirva::testing, which would hide GoogleTest's ::testing inside namespace
// qirva). They hide the stream setup, so that a test reads as input followed
// by expected output:
//
//   class KoiTest : public qirva::harness::CodingTest {};
//   TEST_F(KoiTest, Zhe) {
//     EXPECT_TRUE(
//         bytes_equal(encode_code_points(coding::koi8r, {0x0416}), "\xF6"));
//   }
//
// The run helpers write their input to a file in the current directory, open
// BlockReader and BlockWriter on files there by name, call the coding through
// the registry and return what it wrote. Use them inside a CodingTest, which
// gives each test a fresh directory and a fresh conversion state. They do not
// reset the state themselves: what a decode records is still there for the
// encode that follows, as in a real run.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "codings/vectors.h"
#include "registry/registry.h"
#include "state/state.h"

namespace qirva::harness {

// A new directory in the system's temporary directory (TMPDIR, else /tmp, as
// std::filesystem::temp_directory_path finds it), made new so that no other
// test or user shares it. Empty, after a test failure, when it
// cannot be made. std::filesystem::remove_all takes it away again.
std::string make_temp_dir(const char* prefix);

// Begins a conversion without a mode, as the driver does (prepare_state),
// and runs the test in a fresh temporary directory, removed after.
class CodingTest : public ::testing::Test {
 public:
  // The conversion state as a new run finds it (what SetUp does first), for
  // a test that runs several conversions.
  static void start_new_run();

 protected:
  void SetUp() override;
  void TearDown() override;

  // A file of the test's directory with these bytes, open for reading.
  int open_file(const std::string& bytes) const;

  std::string dir;  // the test's directory, also the current directory

 private:
  std::string old_cwd;
};

// The three substitution modes, for a test that runs each of them.
inline constexpr std::int32_t all_modes[] = {mode_none, mode_s, mode_u};

// The codings of family, in number order, from the registry's rows.
std::vector<int> family_members(Family family);

// For each distinct byte table of the registry, the first coding that has
// it, in number order: codings[n].table is the table, codings[n].label its
// name.
std::vector<int> table_codings();

// The code units of text, one code point each.
std::vector<int> code_point_list(std::u16string_view text);

// a followed by b.
std::vector<int> concat(std::vector<int> a, const std::vector<int>& b);

// Decodes piece placed at every offset across the first block edge, between
// a run of "1" and a final "2", each time as a new run, and checks that the
// code points are the filler, expected and U+0032.
void expect_decoded_across_block_edge(int coding, const std::string& piece,
                                      int mode,
                                      const std::vector<int>& expected);

// Runs the decoder of coding on input and returns the intermediate-file
// bytes it wrote (UCS-2LE). Sets the mode first (set_substitution_mode,
// which fills substitutions in mode s); run_decoder loads the table. Fails the
// test (non-fatally) if the coding leaves bytes on the pushback stack.
std::string decode_bytes(int coding, const std::string& input,
                         int mode = mode_none);

// Runs the encoder of coding on intermediate-file bytes (UCS-2LE) and returns
// the result bytes; otherwise as decode_bytes.
std::string encode_units(int coding, const std::string& units_le,
                         int mode = mode_none);
std::string encode_units(int coding, const std::u16string& units,
                         int mode = mode_none);
std::string encode_units(int coding, const std::vector<int>& code_points,
                         int mode = mode_none);
// The vector form under a name of its own, so that a braced list of code
// points is not ambiguous: encode_code_points(coding::koi8r, {0x0416, 0x2116}).
std::string encode_code_points(int coding, const std::vector<int>& code_points,
                               int mode = mode_none);

// While it lives, the coders run every unit through their checked path,
// without stretches, so that a test can hold the two against each other.
class CheckedPathOnly {
 public:
  CheckedPathOnly();
  ~CheckedPathOnly();
  CheckedPathOnly(const CheckedPathOnly&) = delete;
  CheckedPathOnly& operator=(const CheckedPathOnly&) = delete;
};

// The vector widths this processor gives the coders' kernels, none (the
// stretches without kernels) first.
std::vector<VectorWidth> vector_widths();
const char* width_name(VectorWidth width);

// While it lives, the coders take no vectors wider than width.
class VectorsUpTo {
 public:
  explicit VectorsUpTo(VectorWidth width);
  ~VectorsUpTo();
  VectorsUpTo(const VectorsUpTo&) = delete;
  VectorsUpTo& operator=(const VectorsUpTo&) = delete;
};

// Runs pass, each time as a new run, through the checked path alone and
// then through the stretches at each vector width of vector_widths(), and
// checks that each run wrote what the checked path wrote and left the same
// records (unmapped_bytes, byte_of_char, unconverted_chars, utf8_skips).
// Returns what the checked path wrote.
std::string expect_every_width_agrees(const std::function<std::string()>& pass);

// The two passes of a translation, source then result, with the state of
// the first left for the second.
std::string translate(int source, int result, const std::string& input,
                      int mode = mode_none);

// Code points 0..0xFFFF as intermediate-file bytes, low byte first.
std::string units_le(const std::vector<int>& code_points);
std::string units_le(const std::u16string& units);
// The reverse: intermediate-file bytes as code points; an odd last byte is
// dropped, as the encoders drop it.
std::vector<int> code_points_of(const std::string& units_le);

// The whole content of a file, empty if it cannot be read.
std::string read_file(const std::string& name);

// Opens the named file for writing, created or cut to length 0, and attaches
// BlockWriter to it as the driver attaches its destination; false if it
// cannot be opened. close_output is BlockWriter.close_write, then the close
// of the descriptor that close_write leaves open; it does nothing more when
// BlockWriter has no descriptor.
bool open_output(const std::string& name);
void close_output();

// All 256 byte values in ascending order.
std::string all_bytes();

// "5b 55 2b ..." for at most limit bytes of data, "..." after a cut.
std::string hex_dump(const std::string& data, std::size_t limit = 48);

// Reads BlockReader to its end as the codings do: get_byte, then at_end.
std::string drain_reader();

// n bytes of a pattern that steps by 7 and shifts every 251 bytes, so that
// a byte lost, doubled or out of place shows.
std::string byte_pattern(std::size_t n);
// Offset of the first byte where a and b differ, or the shorter length.
std::size_t first_difference(const std::string& a, const std::string& b);

// Success when actual == expected; otherwise a message with both lengths,
// the first offset that differs and hex dumps of both from there.
::testing::AssertionResult bytes_equal(const std::string& actual,
                                       const std::string& expected);
// The same for code point sequences, printed as U+XXXX.
::testing::AssertionResult code_points_equal(const std::vector<int>& actual,
                                             const std::vector<int>& expected);

}  // namespace qirva::harness

#endif  // QIRVA_TESTS_SUPPORT_CODING_HARNESS_H_

/*
 * Runs a coding's decoder or encoder over files in a temporary directory and compares the bytes,
 * code points and recorded state that come out. Decode and encode helpers meet in run_pass, which
 * writes the input file, attaches the shared BlockReader and BlockWriter, runs the pass and reads
 * the output back. Between the two directions, text travels as a byte string of 16-bit units, low
 * byte first. The fixture enters its temporary directory first, because the pass's file names are
 * relative. Streams, recorded state and vector switches are global, so passes must run one after
 * another, with start_new_run wherever an earlier pass must not show.
 */
#include "tests/support/coding_harness.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "registry/registry.h"
#include "state/state.h"
#include "streams/block_file.h"
#include "streams/cursors.h"

namespace qirva::harness {

namespace {

// Both names resolve against the current directory, which CodingTest::SetUp makes the test's own;
// each pass overwrites the files of the one before.
constexpr char input_name[] = "coding-input";
constexpr char output_name[] = "coding-output";

void write_file(const char* name, const std::string& data) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// One pass as the driver runs it: pass (run_decoder or run_encoder) of
// coding from input to output. Both streams are closed afterwards, as after
// a real pass.
std::string run_pass(void (*pass)(int), int coding, const std::string& input,
                     int mode) {
  set_substitution_mode(mode);
  write_file(input_name, input);
  if (!BlockReader.open_read(input_name) || !open_output(output_name)) {
    ADD_FAILURE() << "cannot open the pass's files in " << input_name;
    return {};
  }
  pass(coding);
  // The coder stops at the end of the input, which the reader reports only
  // with an empty stack: bytes still pushed back were lost to the output.
  EXPECT_EQ(BlockReader.pushed_count(), 0)
      << "coding " << coding << " left bytes on the pushback stack";
  BlockReader.close_read();
  // Closing writes out the last, partly filled block, so it has to come before the output is read
  // back.
  close_output();
  return read_file(output_name);
}

}  // namespace

std::string make_temp_dir(const char* prefix) {
  std::error_code err;
  const std::filesystem::path base = std::filesystem::temp_directory_path(err);
  // create_directory makes a new directory or fails: two test processes at
  // once never share one.
  std::random_device random;
  // A name already taken makes create_directory return false without an error, and the loop tries
  // another number. A real error sets err and ends the loop at once. Either way out, the caller
  // gets an empty string and must check for it.
  for (int attempt = 0; !err && attempt < 100; ++attempt) {
    const std::string dir =
        (base / prefix).string() + "-" + std::to_string(random());
    if (std::filesystem::create_directory(dir, err))
      return dir;
  }
  ADD_FAILURE() << "cannot make a temporary directory in " << base.string();
  return {};
}

void CodingTest::start_new_run() {
  prepare_state(mode_none);
}

// The old directory is recorded before anything can fail. If no temporary directory is made, dir
// stays empty, the process has not moved, and TearDown has nothing to remove.
void CodingTest::SetUp() {
  start_new_run();
  old_cwd = std::filesystem::current_path().string();
  dir = make_temp_dir("qirva-coding");
  ASSERT_FALSE(dir.empty());
  std::error_code err;
  std::filesystem::current_path(dir, err);
  ASSERT_FALSE(err) << "cannot enter " << dir;
}

std::vector<int> family_members(Family family) {
  std::vector<int> out;
  for (int n = 0; n < coding_count; ++n) {
    if (codings[n].family == family)
      out.push_back(n);
  }
  return out;
}

// Picks the first coding of each distinct table, in ascending order. Codings without a table count
// as seen from the start: tables A, null, A, B give 0 and 3.
std::vector<int> table_codings() {
  std::vector<int> out;
  for (int n = 0; n < coding_count; ++n) {
    const CodeTable* table = codings[n].table;
    bool seen = table == nullptr;
    for (int m : out)
      seen |= codings[m].table == table;
    if (!seen)
      out.push_back(n);
  }
  return out;
}

// Each UTF-16 unit becomes one entry; a surrogate pair stays two entries and is not joined.
std::vector<int> code_point_list(std::u16string_view text) {
  return std::vector<int>(text.begin(), text.end());
}

std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Slides piece over the block edge one byte at a time. A piece of 3 bytes runs with 3, 2, 1 and
// then 0 of its bytes in the first block, so it ends at the edge, is split both ways, and starts
// the second block. The coding must decode '1' and '2' to themselves, since they are the filler
// and the tail that shows decoding resumed in step.
void expect_decoded_across_block_edge(int coding, const std::string& piece,
                                      int mode,
                                      const std::vector<int>& expected) {
  for (int before = block_size - static_cast<int>(piece.size());
       before <= block_size; ++before) {
    SCOPED_TRACE(::testing::Message() << "after " << before << " bytes");
    CodingTest::start_new_run();
    const std::string input = std::string(before, '1') + piece + "2";
    std::vector<int> all(before, '1');
    all = concat(all, expected);
    all.push_back('2');
    EXPECT_TRUE(code_points_equal(
        code_points_of(decode_bytes(coding, input, mode)), all));
  }
}

// Leaves the temporary directory before removing it, so that the process is not left in a
// directory that no longer exists.
void CodingTest::TearDown() {
  if (!old_cwd.empty()) {
    std::error_code err;
    std::filesystem::current_path(old_cwd, err);
    EXPECT_FALSE(err) << "cannot go back to " << old_cwd;
  }
  if (!dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

std::string decode_bytes(int coding, const std::string& input, int mode) {
  return run_pass(run_decoder, coding, input, mode);
}

// Takes units already laid out as bytes, low byte first; the other overloads convert with units_le
// and end up here.
std::string encode_units(int coding, const std::string& units, int mode) {
  return run_pass(run_encoder, coding, units, mode);
}

std::string encode_units(int coding, const std::u16string& units, int mode) {
  return encode_units(coding, units_le(units), mode);
}

std::string encode_units(int coding, const std::vector<int>& code_points,
                         int mode) {
  return encode_units(coding, units_le(code_points), mode);
}

std::string encode_code_points(int coding, const std::vector<int>& code_points,
                               int mode) {
  return encode_units(coding, units_le(code_points), mode);
}

CheckedPathOnly::CheckedPathOnly() {
  stretches_enabled = false;
}

// Sets true and not a saved value, so these guards do not nest: the end of an inner one turns
// stretches on for the outer one too.
CheckedPathOnly::~CheckedPathOnly() {
  stretches_enabled = true;
}

std::vector<VectorWidth> vector_widths() {
  std::vector<VectorWidth> widths;
  const VectorWidth widest = vector_width();
  for (VectorWidth w :
       {VectorWidth::none, VectorWidth::sse2, VectorWidth::ssse3,
        VectorWidth::avx2, VectorWidth::avx512}) {
    // Relies on the enumerators being ordered from narrowest to widest.
    if (w <= widest)
      widths.push_back(w);
  }
  return widths;
}

const char* width_name(VectorWidth width) {
  switch (width) {
    case VectorWidth::none:
      return "no vectors";
    case VectorWidth::sse2:
      return "SSE2";
    case VectorWidth::ssse3:
      return "SSSE3";
    case VectorWidth::avx2:
      return "AVX2";
    case VectorWidth::avx512:
      return "AVX-512";
  }
  return "?";
}

VectorsUpTo::VectorsUpTo(VectorWidth width) {
  widest_vectors_allowed = width;
}

// Goes back to the widest width, not to the limit that held before, so an inner guard's end also
// lifts an outer guard's limit.
VectorsUpTo::~VectorsUpTo() {
  widest_vectors_allowed = widest_vector_width;
}

namespace {

// How a pass ended, as the report and the pass after it see it.
struct PassOutcome {
  std::string output;
  std::int64_t skips;
  // One entry for each of the 256 byte values.
  std::vector<std::int32_t> unmapped;
  std::map<std::int32_t, std::int32_t> byte_of_char;
  std::map<std::int32_t, char> unconverted;
};

// The pass must finish before the globals are read, and they are copied because the next run
// starts them afresh.
PassOutcome outcome_of(const std::function<std::string()>& pass) {
  CodingTest::start_new_run();
  std::string output = pass();
  return {std::move(output), utf8_skips,
          std::vector<std::int32_t>(unmapped_bytes, unmapped_bytes + 256),
          byte_of_char, unconverted_chars};
}

}  // namespace

// Runs pass once on the checked path and once per width, so it must be repeatable: with SSSE3 as
// the widest, that is four runs. The checked output is returned for the caller to compare with
// what it expects.
std::string expect_every_width_agrees(
    const std::function<std::string()>& pass) {
  PassOutcome checked;
  {
    // The scope ends before the loop so that stretches are on again there; otherwise the checked
    // path would be compared with itself.
    CheckedPathOnly only;
    checked = outcome_of(pass);
  }
  for (VectorWidth width : vector_widths()) {
    SCOPED_TRACE(width_name(width));
    VectorsUpTo up_to(width);
    const PassOutcome got = outcome_of(pass);
    EXPECT_TRUE(bytes_equal(got.output, checked.output))
        << "stretches against checked";
    EXPECT_EQ(got.skips, checked.skips);
    EXPECT_EQ(got.unmapped, checked.unmapped);
    EXPECT_EQ(got.byte_of_char, checked.byte_of_char);
    EXPECT_EQ(got.unconverted, checked.unconverted);
  }
  return checked.output;
}

// No new run starts between the two passes, so what decoding recorded is still there when encoding
// begins.
std::string translate(int source, int result, const std::string& input,
                      int mode) {
  return encode_units(result, decode_bytes(source, input, mode), mode);
}

// Keeps the low 16 bits of each value: 0x20AC becomes AC 20. A code point above 0xFFFF would lose
// its upper bits, so it has to come as two surrogates.
std::string units_le(const std::vector<int>& code_points) {
  std::string out;
  for (int c : code_points) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>((c >> 8) & 0xFF);
  }
  return out;
}

std::string units_le(const std::u16string& units) {
  return units_le(std::vector<int>(units.begin(), units.end()));
}

std::vector<int> code_points_of(const std::string& units) {
  std::vector<int> out;
  // An odd last byte is dropped: 5 bytes give two units. Comparing i + 1 keeps an empty string
  // from wrapping the unsigned size.
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    // Without the casts, a signed char such as AC would be extended with ones and spoil the upper
    // byte.
    out.push_back(static_cast<unsigned char>(units[i]) |
                  static_cast<unsigned char>(units[i + 1]) << 8);
  }
  return out;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool open_output(const std::string& name) {
  const int fd = platform::open_for_writing(name.c_str());
  if (fd < 0)
    return false;
  // Cut as an open with O_TRUNC cuts: a regular file only.
  if (platform::file_id(fd).regular && platform::cut_to_empty(fd) != 0) {
    platform::close_file(fd);
    return false;
  }
  // The descriptor stays open until close_output, which takes it back from BlockWriter.
  BlockWriter.attach_write(fd);
  return true;
}

// Closing the stream does not close its descriptor, so that is fetched first and closed after the
// last block is written. With a string attached the descriptor is -1 and there is nothing to
// close.
void close_output() {
  const int fd = BlockWriter.descriptor();
  BlockWriter.close_write();
  if (fd >= 0) {
    EXPECT_EQ(platform::close_file(fd), 0) << "cannot close the output";
  }
}

std::string all_bytes() {
  std::string out;
  for (int b = 0; b < 256; ++b)
    out += static_cast<char>(b);
  return out;
}

std::string hex_dump(const std::string& data, std::size_t limit) {
  std::string out;
  // A space, two hex digits and the terminating null.
  char piece[4];
  for (std::size_t i = 0; i < data.size() && i < limit; ++i) {
    std::snprintf(piece, sizeof piece, i == 0 ? "%02x" : " %02x",
                  static_cast<unsigned char>(data[i]));
    out += piece;
  }
  if (data.size() > limit)
    out += " ...";
  return out;
}

// When one string is a prefix of the other, the result is the shorter length: "abc" and "abcd"
// give 3. That is still a valid start for substr, which then yields an empty string.
std::size_t first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i])
    ++i;
  return i;
}

::testing::AssertionResult bytes_equal(const std::string& actual,
                                       const std::string& expected) {
  if (actual == expected)
    return ::testing::AssertionSuccess();
  std::size_t i = first_difference(actual, expected);
  return ::testing::AssertionFailure()
         << "bytes differ at offset " << i << " (lengths " << actual.size()
         << " and " << expected.size() << ")\n  actual   [" << i
         << "..]: " << hex_dump(actual.substr(i)) << "\n  expected [" << i
         << "..]: " << hex_dump(expected.substr(i));
}

::testing::AssertionResult code_points_equal(const std::vector<int>& actual,
                                             const std::vector<int>& expected) {
  if (actual == expected)
    return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
    ++i;
  auto show = [i](const std::vector<int>& v) {
    std::string out;
    // " U+" takes 3 characters, an unsigned up to 8 hex digits, and the null the twelfth.
    char piece[12];
    for (std::size_t k = i; k < v.size() && k < i + 12; ++k) {
      std::snprintf(piece, sizeof piece, " U+%04X",
                    static_cast<unsigned>(v[k]));
      out += piece;
    }
    if (v.size() > i + 12)
      out += " ...";
    return out;
  };
  return ::testing::AssertionFailure()
         << "code points differ at index " << i << " (lengths " << actual.size()
         << " and " << expected.size() << ")\n  actual  [" << i
         << "..]:" << show(actual) << "\n  expected [" << i
         << "..]:" << show(expected);
}

// The caller owns the descriptor and closes it. Every call rewrites the same file, so finish with
// one descriptor before asking for the next.
int CodingTest::open_file(const std::string& bytes) const {
  const std::string path = dir + "/file";
  write_file(path.c_str(), bytes);
  const int fd = platform::open_for_reading(path.c_str());
  EXPECT_GE(fd, 0);
  return fd;
}

std::string drain_reader() {
  std::string out;
  for (;;) {
    int b = BlockReader.get_byte();
    // The end is tested after the read because get_byte returns 0 there, which is also a valid
    // data byte.
    if (BlockReader.at_end)
      return out;
    out += static_cast<char>(b);
  }
}

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is
// 1793 mod 256 = 1. A block repeated or skipped therefore shows up in a comparison.
std::string byte_pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

}  // namespace qirva::harness

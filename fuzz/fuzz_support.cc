/*
 * Puts one coder through a real pass over files in a private directory and aborts with the input
 * in hex as soon as an expectation fails. A target calls parse_setup to split its input, then
 * begin_run, which notes the input for fail and prepares the coders' state, and end_run last,
 * which checks the descriptors. Between them decode and encode write a file, drive the global
 * streams over it in run_pass and read the result back. The both_ways passes repeat that with
 * other coder paths and compare bytes and records. The records are globals, so they have to be
 * copied before another begin_run.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "codings/vectors.h"
#include "registry/registry.h"
#include "state/state.h"
#include "streams/block_file.h"
#include "streams/cursors.h"

namespace qirva::fuzz {

namespace {

// The one piece of harness state: the input of the run under way and its
// mode, for fail and for beginning it again, and the lowest free descriptor
// when it began.
struct CurrentRun {
  // Borrowed from the caller of begin_run, not copied, so it has to stay valid until end_run.
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  int mode = 0;
  int free_descriptor = 0;
};

CurrentRun current;

// What a pass leaves: its output and the records the report reads.
struct PassResult {
  std::string output;
  std::int64_t skips = 0;
  std::vector<std::int32_t> unmapped;
  std::map<std::int32_t, std::int32_t> byte_of_char;
  std::map<std::int32_t, char> unconverted;

  // Compares every member, so a record added to the struct and filled in by result_of joins the
  // comparison by itself.
  bool operator==(const PassResult&) const = default;
};

// The output is an argument, so the pass that made it has finished before the global records are
// read here.
PassResult result_of(std::string output) {
  return {std::move(output), utf8_skips,
          std::vector<std::int32_t>(unmapped_bytes, unmapped_bytes + 256),
          byte_of_char, unconverted_chars};
}

// The pass of pass_of on a fresh state through the checked path alone,
// then again with stretches at each vector width the processor has, from
// none (no kernels) up.
template <typename Pass>
std::string both_ways(Pass pass_of) {
  // The checked pass runs on the state the caller's begin_run prepared; each later pass begins
  // again from this copy.
  const CurrentRun run = current;
  stretches_enabled = false;
  const PassResult checked = result_of(pass_of());
  stretches_enabled = true;
  const VectorWidth widest = vector_width();
  for (VectorWidth width :
       {VectorWidth::none, VectorWidth::sse2, VectorWidth::ssse3,
        VectorWidth::avx2, VectorWidth::avx512}) {
    // The widths are listed in rising order, so the first one too wide ends the loop: a processor
    // with ssse3 runs none, sse2 and ssse3.
    if (width > widest)
      break;
    widest_vectors_allowed = width;
    begin_run(run.data, run.size, run.mode);
    const PassResult fast = result_of(pass_of());
    // Put back before the checks, so that the round-trip passes a target makes afterwards are not
    // held to the width just tried.
    widest_vectors_allowed = widest_vector_width;
    // Checked apart from the records, so that the message tells differing bytes from differing
    // records.
    check(fast.output == checked.output,
          "the stretches wrote other bytes than the checked path");
    check(fast == checked,
          "the stretches left other records than the checked path");
  }
  // The globals now hold the records of the last fast pass, found equal to the checked ones, and
  // the targets' own checks read them there.
  return checked.output;
}

// Made once per process with mkdtemp, so that no two fuzzer processes and no
// other user share a file; removed at exit with what is in it.
class PrivateDirectory {
 public:
  PrivateDirectory() {
    std::error_code err;
    path = (std::filesystem::temp_directory_path(err) / "qirva-fuzz-XXXXXX")
               .string();
    // mkdtemp replaces the six X in place, hence the writable data().
    if (err || mkdtemp(path.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
  }
  // Runs at a normal exit only: the abort in fail skips it, and the files of the failed pass stay.
  // The error code overload keeps the destructor from throwing.
  ~PrivateDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

const PrivateDirectory& private_directory() {
  static const PrivateDirectory directory;
  return directory;
}

// The lowest free descriptor: a descriptor left open takes it, and one
// closed that the run did not open frees a lower one, so comparing it before
// and after a run catches both, for the price of a dup.
int lowest_free_descriptor() {
  // dup takes the lowest free number: with 0 to 4 open it gives 5, and 6 once a run has left 5
  // open.
  int probe = dup(STDERR_FILENO);
  if (probe >= 0)
    close(probe);
  return probe;
}

// Shows at most 12 code points starting at from, and nothing when from is at or past the end.
std::string hex_of_code_points(const std::vector<int>& cps, std::size_t from) {
  std::string text;
  char item[16];
  for (std::size_t i = from; i < cps.size() && i < from + 12; ++i) {
    std::snprintf(item, sizeof item, " U+%04X", static_cast<unsigned>(cps[i]));
    text += item;
  }
  return text;
}

}  // namespace

// Returns false, with setup untouched, when the input lacks its header or exceeds max_input. The
// family must have a coding in the registry, since members[0] is read unchecked. The payload
// points into data.
bool parse_setup(const std::uint8_t* data, std::size_t size, Family family,
                 RunSetup* setup) {
  std::vector<int> members;
  for (int n = 0; n < coding_count; ++n) {
    if (codings[n].family == family)
      members.push_back(n);
  }
  const std::size_t count = members.size();
  std::size_t header = count > 1 ? 2 : 1;
  if (size < header || size > max_input)
    return false;
  setup->mode = data[0] == 's' ? mode_s : data[0] == 'u' ? mode_u : mode_none;
  setup->coding = members[0];
  if (count > 1) {
    int named = coding_number(static_cast<char>(data[1]));
    // The fallback for a byte that names no member: with ten members, byte 23 picks index 3. The
    // loop below overrides it when the byte is a member's own letter.
    setup->coding = members[data[1] % count];
    for (int n : members) {
      if (n == named)
        setup->coding = named;
    }
  }
  setup->payload = data + header;
  setup->payload_size = size - header;
  return true;
}

void begin_run(const std::uint8_t* data, std::size_t size, int mode) {
  current.data = data;
  current.size = size;
  current.mode = mode;
  // Creates the directory on the first run before descriptors are counted, so that this set-up
  // falls outside the comparison in end_run.
  private_directory();
  current.free_descriptor = lowest_free_descriptor();
  prepare_state(mode);
}

void end_run() {
  check(lowest_free_descriptor() == current.free_descriptor,
        "a descriptor was left open, or one closed that was not opened");
  check(BlockReader.descriptor() < 0 && BlockWriter.descriptor() < 0,
        "a stream was left open");
  // The caller's buffer may be gone after this, so a later fail prints zero bytes instead of
  // reading it.
  current.data = nullptr;
  current.size = 0;
}

void fail(const char* what) {
  std::fprintf(stderr, "\ninvariant violated: %s\ninput (%zu bytes):", what,
               current.size);
  for (std::size_t i = 0; i < current.size; ++i)
    std::fprintf(stderr, "%s%02x", i % 32 == 0 ? "\n  " : " ", current.data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

// Returns only when ok holds, so the code after a call can rely on the condition.
void check(bool ok, const char* what) {
  if (!ok)
    fail(what);
}

std::string path_of(const char* name) {
  return private_directory().path + "/" + name;
}

// O_TRUNC matters because passes reuse the same names: a shorter text would otherwise keep the
// tail of the one before. The loop carries on after a partial write.
void write_file(const std::string& path, const std::string& data) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(fd >= 0, "cannot create a file in the private directory");
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t put = write(fd, data.data() + done, data.size() - done);
    if (put < 0 && errno == EINTR)
      continue;
    check(put > 0, "cannot write a file in the private directory");
    done += static_cast<std::size_t>(put);
  }
  close(fd);
}

std::string read_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  check(fd >= 0, "cannot open a file in the private directory");
  std::string data;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    check(got >= 0, "cannot read a file in the private directory");
    if (got == 0)
      break;
    data.append(chunk, static_cast<std::size_t>(got));
  }
  close(fd);
  return data;
}

// The order at the end counts: the reader's end and pushback are checked while it is still open,
// and the errors are read after the closes because the last partial block goes out in close_write.
// That call leaves out_fd open, so it is closed here.
void run_pass(void (*pass)(int), int coding, const std::string& in,
              const std::string& out) {
  check(BlockReader.open_read(in.c_str()), "open_read failed");
  const int out_fd =
      open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(out_fd >= 0, "cannot create the output in the private directory");
  BlockWriter.attach_write(out_fd);
  pass(coding);
  // A coder returns only once the reader reports the end, and the end is
  // reported only with the pushback stack empty: a byte still on it is a
  // byte the coder read ahead and never used.
  check(BlockReader.at_end == 1, "the coder returned before the end");
  check(BlockReader.pushed_count() == 0, "bytes left on the pushback stack");
  BlockWriter.close_write();
  BlockReader.close_read();
  check(BlockReader.read_error() == 0, "read error");
  check(BlockWriter.write_error() == 0, "write error");
  check(close(out_fd) == 0, "cannot close the output");
}

// Like encode, uses the files "in" and "out", so the result is read into a string before another
// pass overwrites it. Neither prepares the state: a second pass keeps the mode and works on what
// the first left.
std::string decode(int coding, const std::string& data) {
  write_file(path_of("in"), data);
  run_pass(run_decoder, coding, path_of("in"), path_of("out"));
  std::string units = read_file(path_of("out"));
  check(units.size() % 2 == 0, "a decoder wrote an odd number of bytes");
  return units;
}

std::string encode(int coding, const std::string& units) {
  write_file(path_of("in"), units);
  run_pass(run_encoder, coding, path_of("in"), path_of("out"));
  return read_file(path_of("out"));
}

std::string decode_both_ways(int coding, const std::string& data) {
  return both_ways([&] { return decode(coding, data); });
}

std::string encode_both_ways(int coding, const std::string& units) {
  return both_ways([&] { return encode(coding, units); });
}

// Low byte first, so U+0451 becomes the bytes 51 04; bits above the low 16 are dropped.
std::string units_of(const std::vector<int>& code_points) {
  std::string units;
  for (int c : code_points) {
    units += static_cast<char>(c & 0xFF);
    units += static_cast<char>((c >> 8) & 0xFF);
  }
  return units;
}

std::vector<int> code_points_of(const std::string& units) {
  std::vector<int> cps;
  // Testing i + 1 drops an odd last byte and also copes with an empty string, where size() - 1
  // would wrap.
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    cps.push_back(static_cast<std::uint8_t>(units[i]) |
                  static_cast<std::uint8_t>(units[i + 1]) << 8);
  }
  return cps;
}

bool is_cyrillic_letter(int c) {
  return (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451;
}

// Maps any number onto the 66 letters is_cyrillic_letter accepts: 64 in a row, then the two io.
// For example, 130 leaves 64, which is U+0401.
int cyrillic_letter(unsigned n) {
  n %= 66;
  if (n < 64)
    return 0x0410 + static_cast<int>(n);
  return n == 64 ? 0x0401 : 0x0451;
}

void check_letters_round_trip(int coding, const std::vector<int>& letters) {
  std::vector<int> text;
  std::vector<int> expected;
  for (int c : letters) {
    // The space keeps neighbouring letters' spellings apart in this coding, and has to come back
    // itself.
    if (coding == coding::translit_gost && !text.empty()) {
      text.push_back(' ');
      expected.push_back(' ');
    }
    text.push_back(c);
    int back = c;
    // The two replacements are the KOI8-R bytes of io, A3 and B3, without the top bit: 23 is "#"
    // and 33 is "3".
    if (coding == coding::koi7 && c == 0x0451)  // small io
      back = '#';
    if (coding == coding::koi7 && c == 0x0401)  // capital io
      back = '3';
    // These capitals come back small: U+042A plus 0x20 is U+044A.
    if (coding == coding::translit_gost &&
        (c == 0x042A || c == 0x042C))  // hard, soft sign
      back = c + 0x20;
    expected.push_back(back);
  }
  std::string written = encode(coding, units_of(text));
  for (char b : written)
    check((b & 0x80) == 0, "a seven-bit encoder wrote a byte above 0x7F");
  std::vector<int> read_back = code_points_of(decode(coding, written));
  if (read_back == expected)
    return;
  std::size_t i = 0;
  // Stops at the first difference or at the end of the shorter text. The index counts the added
  // spaces, so for translit_gost index 4 is the third letter.
  while (i < read_back.size() && i < expected.size() &&
         read_back[i] == expected[i])
    ++i;
  std::string what = "letters do not come back at letter " + std::to_string(i) +
                     ":\n  got     " + hex_of_code_points(read_back, i) +
                     "\n  expected" + hex_of_code_points(expected, i);
  fail(what.c_str());
}

std::string two_byte_model(int coding, const std::string& data) {
  // Clearing the low bit cuts 5 bytes to 4, which also keeps i + 1 in range below. Exchanging
  // pairs undoes itself, so one model serves decoder and encoder.
  std::string out = data.substr(0, data.size() & ~std::size_t{1});
  if (coding == coding::utf16be) {
    for (std::size_t i = 0; i < out.size(); i += 2)
      std::swap(out[i], out[i + 1]);
  }
  return out;
}

}  // namespace qirva::fuzz

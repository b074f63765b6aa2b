#ifndef QIRVA_FUZZ_FUZZ_SUPPORT_H_
#define QIRVA_FUZZ_FUZZ_SUPPORT_H_

// What the decode and encode fuzzers share: the run's input, kept so that a
// violated invariant can print it; the private directory their files go to;
// one pass of a coding through the real BlockReader and BlockWriter; and the
// round trip of Cyrillic letters through the seven-bit codings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "registry/registry.h"

namespace qirva::fuzz {

// Longest input a run looks at; longer ones return at once.
inline constexpr std::size_t max_input = 4096;

// The header every input starts with: the substitution mode, then, for a
// target that covers several codings, the coding.
struct RunSetup {
  int mode = 0;    // mode_none, mode_s or mode_u
  int coding = 0;  // a coding of the target's family
  const std::uint8_t* payload = nullptr;
  std::size_t payload_size = 0;
};

// Reads the header: the first byte "s" gives mode s, "u" mode u, anything
// else no mode; when the family has more than one coding, the next byte
// names one by its letter as the command line does ("5", "A"), any other
// byte picks one by its value, modulo the family's size, in number order.
// Returns false when the input is too short or too long to run.
bool parse_setup(const std::uint8_t* data, std::size_t size, Family family,
                 RunSetup* setup);

// Remembers the run's input and counts the open descriptors; begins a
// conversion in the given mode as the driver does (prepare_state).
void begin_run(const std::uint8_t* data, std::size_t size, int mode);
// Checks that the run closed every descriptor it opened and that nothing is
// left on the pushback stack.
void end_run();

// Prints what broke and the run's input in hex on standard error, then
// aborts.
[[noreturn]] void fail(const char* what);
void check(bool ok, const char* what);

// A file in the private directory made for this process.
std::string path_of(const char* name);
void write_file(const std::string& path, const std::string& data);
std::string read_file(const std::string& path);

// One pass, run_decoder or run_encoder of coding, from the file in to the
// file out (created, or cut to length 0), both opened by name. Fails on a
// read or write error.
void run_pass(void (*pass)(int), int coding, const std::string& in,
              const std::string& out);
// The decoder or encoder of coding on data; returns what it wrote.
std::string decode(int coding, const std::string& data);

// What UCS-2LE (a copy) or UTF-16BE (the bytes of each pair swapped) makes
// of data:
// its whole pairs, a lone last byte dropped.
std::string two_byte_model(int coding, const std::string& data);
std::string encode(int coding, const std::string& units);

// decode and encode run several times, each time on the state begin_run
// leaves: first through the coder's checked path alone, then with its
// stretches at each vector width the processor has, from none (no kernels)
// up. They fail unless every run writes the same output and leaves the
// same records for the report, and return the output, with the last run's
// state in place.
std::string decode_both_ways(int coding, const std::string& data);
std::string encode_both_ways(int coding, const std::string& units);

// Intermediate-file bytes (low byte first) and code points.
std::string units_of(const std::vector<int>& code_points);
std::vector<int> code_points_of(const std::string& units);

// True for the 66 letters of the Russian alphabet.
bool is_cyrillic_letter(int c);
// The letter a number picks: n modulo 66.
int cyrillic_letter(unsigned n);

// Encodes the letters with coding C, D or E and decodes the result, and
// checks that every letter comes back, up to what the coding loses by
// design: KOI-7 writes the small and capital io as "#" and "3"; GOST writes
// the capital hard and soft signs as the
// grave accents of the small letters. GOST also merges neighbours ("c" and
// "z", "s" and "h", "e" and a grave accent), so its letters go one per word,
// a space between.
void check_letters_round_trip(int coding, const std::vector<int>& letters);

}  // namespace qirva::fuzz

#endif  // QIRVA_FUZZ_FUZZ_SUPPORT_H_

#ifndef QIRVA_DETECT_TUNING_H_
#define QIRVA_DETECT_TUNING_H_

#include <cstddef>
#include <cstdint>

// Every threshold and cost of the detector, each with its unit and the
// reason for its value, in the order of the pipeline (src/detect/README.md).
// A change of any of them is judged against bench/detect_baseline.txt and
// shows in tests/cli/detect_golden.txt.

namespace qirva::detect {

// Reading (scan.cc). The digest's own bounds are Gatherer::long_run and
// Gatherer::context_bytes (scan.h).

// A file that starts in seven-bit text is read on in full this far (in
// bytes): a few MiB take a few milliseconds. Beyond, blocks of it are
// sampled, sampled_blocks of sample_bytes each, so that a verdict on any
// size costs about the same.
inline constexpr std::int64_t sequential_limit = 8 << 20;
inline constexpr std::size_t read_block = 1 << 16;
inline constexpr int sampled_blocks = 256;
inline constexpr std::size_t sample_bytes = 4096;

// Scoring (engine.cc).

// The price of a byte that the coding's decoder could not read, and of a
// UTF-8 sequence that breaks the rules: so high that a reading with a few of
// them loses to any reading without.
inline constexpr double fault_bits = 24;
// A two-byte form with an odd number of bytes in the whole file.
inline constexpr double odd_length_bits = 12;
// Text holds one strange character (box drawing, a control, a sign of no
// script) in this many at most; a misreading of the bytes holds more.
inline constexpr std::int32_t strange_share = 8;
// A reading is text while its faults cost at most this share of its bits:
// a few faults in a long text leave it text (a stray byte, a cut form).
inline constexpr double fault_share = 0.05;
// ... and while it costs less than this many bits a character: clean
// Russian text of a few words costs 3 to 5, misreadings 10 and more.
inline constexpr double text_ceiling_bits = 8.0;
// A reading is Russian text while it has at most one Russian letter next to
// a Latin one, inside a word, in this many Russian letters: Russian text
// hardly mixes the scripts within a word, and a byte table's reading of the
// accented letters of a Latin text (German, French) does so in every word.
inline constexpr std::int32_t mixed_share = 4;
// The price of a sequence of bytes that one seven-bit coding writes and the
// readings in the others (or as plain ASCII) do not expect.
inline constexpr double foreign_form_bits = 12;

// Deciding (detector.cc).

// The first look takes a short prefix of the digest (sizes in bytes); when
// the best two readings of different texts are closer than clear_bits, or
// codings that read the prefix alike may read the rest otherwise, a longer
// one decides. Readings of a text that come within 40 bits of each other in
// 2 KiB differ in a few characters, of which a longer prefix holds more.
inline constexpr std::size_t window_sizes[] = {2048, 16384, 65536};
inline constexpr double clear_bits = 40;
// A reading in a seven-bit coding costs this much a character at most (in
// bits) when it is Russian text.
inline constexpr double seven_bit_ceiling = 8;
// What a seven-bit reading must gain over the Latin one (in bits) to place
// all-ASCII bytes: seven_bit_short_text_bits, less seven_bit_letter_bits for
// each Russian letter it reads, down to seven_bit_long_text_bits. English
// words and names of a few letters read as Russian now and then (in the
// transliterations "test" is the Russian word for it); on the English and
// code of the system's documentation they gain 38 bits at most up to a
// dozen letters, and never gain past seventeen. Past that many letters the
// Russian reading may cost up to 8 bits more than the Latin one: Latin words
// inside Russian text (commands, names) cost the Latin model less than the
// Russian one, and a text of that length in a seven-bit coding reads far
// worse as Latin text than that.
inline constexpr double seven_bit_short_text_bits = 40;
inline constexpr double seven_bit_letter_bits = 3;
inline constexpr double seven_bit_long_text_bits = -8;
// Fewer Russian letters than this are no evidence at all.
inline constexpr int seven_bit_min_letters = 3;
// A reading of another text that costs less than this many bits more than
// the chosen one leaves the verdict unclear: one in 2^unclear_bits against,
// which the model, not knowing the file's subject, cannot rule out.
inline constexpr double unclear_bits = 8;
// A reading that differs from the chosen one in this many characters or
// fewer, each a Cyrillic letter standing alone, leaves the verdict unclear
// unless it costs this many bits more: the model's view of a lone letter
// is far surer than it is right (a capital yo alone reads as a numero sign,
// 22 bits cheaper).
inline constexpr std::size_t few_characters = 2;
inline constexpr double few_characters_bits = 40;
// A text read as garbled Russian has one character from U+0080 on in this
// many of its letters and those characters at least: garbled Russian has
// hardly any other letters, technical text in it a few Latin words.
inline constexpr std::int32_t garbled_share = 8;
// Seven-bit bytes with more than one control byte in this many are no ASCII
// text: text in UCS-2 or UTF-16BE has one in two (the 00 or 04 of each
// unit), a terminal's escape sequences one in several printable bytes.
inline constexpr std::size_t control_share = 8;

// Repairing (repair.cc).

// A sign that costs this many bits within its class is rare in Russian
// text.
inline constexpr int rare_sign_bits = 10;
// Letters that cost this many bits each on average, in the model's letter
// triples, are no Russian letters: clean texts of eight letters and more
// stay below it (the benchmark's clean snippets in the 8-bit codings, the
// file shapes), letters garbled into other letters (a single-byte coding
// read as another) cost more, mostly 9 bits and more. Fewer letters say
// little (a clean two-letter word may cost 20 bits a letter): there it only
// opens the search, and a repair that rests on letters alone must gain
// letters_only_bits more.
inline constexpr int implausible_letter_bits = 6;
// A word in another Cyrillic alphabet stands among Russian ones as a line or
// a passage of that language does: in at least this many words with letters
// of that alphabet, one of which at least holds letters of the Russian
// alphabet too and one of that language where no capital starts a word.
inline constexpr std::size_t passage_words = 2;
// The shades and blocks, side by side, that make a gradient or a bar.
inline constexpr std::size_t gradient_blocks = 3;
// A repair that removes no mark of garbling and no rare character rests on
// the cost of the letters alone: it must change at least this many
// characters, case aside, so that no single letter the model prices high (a
// word-initial yo) is swapped for one it prices lower.
inline constexpr std::size_t changed_letters = 4;
// The marks a repair may put in words that the text as it stands does not
// hold: the marks the original held come back with it, one of them or one
// for every made_marks_share marks the repair takes out; a repair that makes
// more (a line of another alphabet read in the wrong coding and turned into
// Russian-looking letters in mixed case) is none.
inline constexpr std::int32_t made_marks_allowed = 1;
inline constexpr std::int32_t made_marks_share = 4;
// So many letters changed only in case make a change of case, not a repair.
inline constexpr std::size_t case_changes = 8;
// How much cheaper the repaired text must be than the best reading of the
// bytes as they stand: a share of that reading's cost, and bits besides.
// One step and two need the same bits: there are many more chains of two to
// choose from, but every end must pass the same proof against the text it
// starts from, which a chance end of clean text does not; asking more of two
// steps loses garbled texts the proof accepts.
inline constexpr double required_share = 0.005;
inline constexpr double required_bits[] = {10, 10};
// The bits of that gain that taking marks of garbling out, of the reading a
// chain starts from and of the best one, stands for: a mark is seldom in
// clean text (one in some thousands of the benchmark's clean snippets in the
// 8-bit codings), so such a repair needs fewer bits from the model. Less
// than required_bits: the model must still gain.
inline constexpr double removed_mark_bits = 6;
// The bits a repair that rests on the cost of letters alone must gain
// besides: the model prices short clean words very unevenly, so that a word
// read in another coding as another word may gain some tens of bits;
// letters garbled into other letters gain more than 50 bits even in 32
// bytes.
inline constexpr double letters_only_bits = 40;

// Files that mix codings, read as a path over their lines (parts.h).
// What a change of reader between two lines costs, in bits, and what a part
// must gain over its neighbour's reading of it to stand apart. A line of
// Russian words in the wrong table costs some hundreds of bits more, but
// tables that read most letters alike (CP1251 and Mac Cyrillic, KOI8-R and
// Koi-8) differ on a line in a capital or two, some tens of bits; what a
// part must show besides (a neighbour's reading that is implausible, three
// bits for each character read otherwise) keeps text in one coding whole.
// Tuned with bench/mixed_bench.py --text training (1,000 mixed and 1,263
// clean files, seed 1), as changes/gain in bits: 4/8 and 6/12 convert 98.0%
// of the mixed files, 10/16 97.8%, 20/20 about 96%, 60/40 about 95%; none
// splits a clean file, where 6/12 without the rules for short parts split
// two (a lone letter yo in quotes, a Serbian name).
inline constexpr double switch_bits = 6;
inline constexpr double part_bits = 12;
// A run of lines judged for garbling holds this many bytes from 0x80 on: a
// line or two of Russian words, enough for a repair's proof.
inline constexpr std::size_t chain_run_high_bytes = 64;
// Runs whose best reading costs less than this many bits a character are
// taken for clean text, not searched: Russian text costs 3 to 5, garbled
// text far more.
inline constexpr double garbled_character_bits = 5.5;
// The repair searches a file may take, and the chains it may find: each
// search costs as much as placing a file, and real files hold one or two.
inline constexpr int chain_searches = 16;
// Of them, on runs that cost less than garbled_character_bits a character.
inline constexpr int cheap_chain_searches = 2;
inline constexpr int most_chains = 4;
// What a part must gain over its neighbour's reading for each character the
// two readings differ in: a letter read in the wrong byte table costs 5
// bits more and up (a sign inside a word far more), while a line of DOS
// signs among the text (blocks, a degree sign) reads a little better as
// the letters of some other table.
inline constexpr double part_gain_bits = 3;
// The characters a part read through a repair's chain must read otherwise
// than its neighbour reads them, at least.
inline constexpr int repaired_characters = 8;
// The Russian letters a part must hold for its neighbour's reading to be
// implausible by the cost of its letters alone, without a mark, as a whole
// file's is; a shorter part's letters must cost this many bits each in its
// neighbour's reading. Letters of one byte table read in another cost 12
// bits and more; a clean line with a rare word, 6 or 7.
inline constexpr std::int32_t costly_letters = 100;
inline constexpr double short_letter_bits = 9;

}  // namespace qirva::detect

#endif  // QIRVA_DETECT_TUNING_H_

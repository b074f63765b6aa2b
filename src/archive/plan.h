#ifndef QIRVA_ARCHIVE_PLAN_H_
#define QIRVA_ARCHIVE_PLAN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/mixed.h"
#include "detect/detector.h"
#include "detect/transcode.h"
#include "state/state.h"

namespace qirva::archive {

// The coding a conversion ends in, with the substitution mode of its
// encoder (mode_none, mode_s, mode_u).
struct Target {
  int coding = 1;
  std::int32_t mode = mode_none;
};

// What a file's verdict asks of a conversion into the target.
enum class Need {
  convert,  // read it as the verdict says, repair it if so, and convert
  already,  // it is in the target already: nothing to do
  ascii,    // plain ASCII, which the target reads as itself
  empty,    // no bytes at all
  unknown,  // no coding reads it as text
  unclear,  // the verdict is too close to call
};

// Whether the coding reads seven-bit ASCII as itself, byte for byte: every
// coding with ASCII as its lower half.
bool reads_ascii_as_itself(int coding);

Need need_of(const detect::Verdict& verdict, const Target& to,
             std::int64_t size);

// A conversion worked out in memory, before anything is written.
struct Made {
  enum Status {
    exact,          // result holds the text, and reads back as it
    unread,         // bytes of the source, or of a step of the chain, stand
                    // for no character in the coding they are read in
    lost,           // characters the target (or a step) has no place for
    not_same,       // the text does not give the source's bytes back
    not_read_back,  // the result does not read back as the text
    mixed,          // lines read clearly better in another coding
    latin,          // words a seven-bit coding would turn from Latin letters
                    // into Cyrillic ones
    no_memory,      // memory ran out
    unclear,        // a coding the verdict found to read the same reads
                    // the whole file as another text
  };
  Status status = exact;
  std::int64_t unread_bytes = 0;              // for unread
  int unread_in = 0;                          // the coding read, for unread
  std::vector<std::int32_t> lost_characters;  // for lost, in order
  int lost_in = 0;                            // the coding that lacks them
  OtherPart other;                            // for mixed
  std::string latin_word;                     // for latin: the first
  int unclear_of = 0;                         // for unclear: the coding chosen
  int unclear_with = 0;  // and the one that reads the file otherwise
  std::string result;    // the bytes to write
  detect::Text text;     // the text they hold
  // Characters the target lacks that mode s or u wrote otherwise.
  std::vector<std::int32_t> substituted;
  // Of a part of a mixed file that is not exact: its lines.
  std::int64_t first_line = 0;
  std::int64_t last_line = 0;
};

// Reads bytes as the verdict places them, through its repair chain when it
// has one, and encodes the text in the target. The conversion is exact only
// when every step reads every byte as a character and carries every
// character over, the text encoded back through the chain gives the
// source's bytes again, and the result read back in the target gives the
// text again; and the lines of the bytes that hold the text in a coding
// of its own (the file's, or for a chain of two steps the bytes the last
// step reads) must not read clearly better in another coding, as in a file
// that mixes codings, which one table would garble in part. In modes s and u,
// whose substitutions and escapes read back as other text, the characters
// written otherwise are listed instead; a character mode s has no text for is
// lost.
Made make_conversion(detect::Transcoder& transcoder, std::string_view bytes,
                     const detect::Verdict& verdict, const Target& to);

// The conversion of a mixed file: each part converted as make_conversion
// converts a file, from its own coding and through its own repair, and the
// results joined in order. Exact only when every part is; otherwise the
// first part that is not says why, with its lines.
Made make_mixed_conversion(detect::Transcoder& transcoder,
                           std::string_view bytes,
                           const detect::Verdict& verdict, const Target& to);

// The source's bytes that text, read from them as the verdict says, came
// from: the text back through the repair chain and into the source coding.
// Returns 0, EILSEQ when some step cannot carry a character back, or ENOMEM.
int source_bytes_of(detect::Transcoder& transcoder, const detect::Text& text,
                    const detect::Verdict& verdict, std::string* bytes);

// The translations that turn the result back into the source's bytes, in
// order: the steps of the chain the other way round.
std::vector<std::string> undo_translations(const detect::Verdict& verdict,
                                           const Target& to);

}  // namespace qirva::archive

#endif  // QIRVA_ARCHIVE_PLAN_H_

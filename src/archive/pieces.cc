/*
 * Converts a file window by window, so that a large one need not be held in memory whole, and can
 * turn the converted text back into source bytes. Each window is cut after its last line end, and
 * what is left over is read again with the next one. convert_in_pieces notes how much text each
 * part of a mixed file made, and rebuild_source needs those lengths to find the parts in the text
 * file. The last two functions copy and compare open files by offset.
 */
#include "archive/pieces.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "archive/io.h"
#include "platform/platform.h"
#include "registry/registry.h"

namespace qirva::archive {

namespace {

bool is_seven_bit(int n) {
  return seven_bit_spelling(n) != nullptr;
}

// Appends data to fd at its offset; 0 or the error.
int append(int fd, std::string_view data) {
  return write_all(fd, data.data(), data.size());
}

// The length of the piece of window that ends after its last line end: a
// line feed byte, or for a two-byte form its unit (0A 00 in UCS-2LE, 00 0A
// in UTF-16BE) at an even offset. 0 when the window holds none.
std::size_t piece_length(std::string_view window, int coding) {
  const bool two_byte = codings[coding].family == Family::ucs2;
  if (!two_byte) {
    const std::size_t at = window.rfind('\n');
    return at == std::string_view::npos ? 0 : at + 1;
  }
  const bool little = coding == coding_number('0');
  // Steps back over whole units from an even end: a window of 7 bytes is first looked at in bytes
  // 4 and 5. Both bytes must match, since 0A also occurs inside other characters, such as U+040A,
  // which is 0A 04 in UCS-2LE.
  for (std::size_t end = window.size() & ~std::size_t{1}; end >= 2; end -= 2) {
    const char lo = window[end - 2];
    const char hi = window[end - 1];
    if ((little && lo == '\n' && hi == '\0') ||
        (!little && lo == '\0' && hi == '\n'))
      return end;
  }
  return 0;
}

// The coding the file's bytes are cut into lines by: with a repair it is the repair's source that
// counts, not the verdict's coding.
int source_of(const detect::Verdict& verdict) {
  return verdict.repair.steps > 0 ? verdict.repair.source : verdict.coding;
}

// Joins byte pairs, low byte first: 10 04 becomes U+0410. The casts to unsigned char keep a byte
// from 0x80 on from spreading its sign into the high half. An odd last byte is dropped.
detect::Text text_of(std::string_view units) {
  detect::Text text(units.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(
        static_cast<unsigned char>(units[2 * i]) |
        (static_cast<unsigned char>(units[2 * i + 1]) << 8));
  }
  return text;
}

// The inverse of text_of; shifts and masks fix the byte order whatever the machine's own is.
std::string units_of(const detect::Text& text) {
  std::string units(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    units[2 * i] = static_cast<char>(text[i] & 0xFF);
    units[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return units;
}

}  // namespace

// A mixed verdict passes only if each part's own verdict does. Otherwise a seven-bit coding rules
// pieces out, whether it is the verdict's coding or either of the two that begin a repair's
// translation.
bool converts_in_pieces(const detect::Verdict& verdict) {
  if (verdict.kind == detect::Verdict::mixed) {
    for (const detect::Part& part : verdict.parts) {
      if (!converts_in_pieces(part.verdict))
        return false;
    }
    return true;
  }
  if (is_seven_bit(verdict.coding))
    return false;
  for (int i = 0; i < verdict.repair.steps; ++i) {
    const std::string& t = verdict.repair.translations[i];
    if (is_seven_bit(coding_number(t[0])) || is_seven_bit(coding_number(t[1])))
      return false;
  }
  return true;
}

namespace {

// Converts the bytes of fd from at to end, which hold whole lines and the
// first of them line + 1, as convert_in_pieces does a whole file; adds
// what it finds to *made and the units of text it wrote to *units. False
// when it stopped.
bool convert_range(detect::Transcoder& transcoder, int fd, std::int64_t at,
                   std::int64_t end, std::size_t line,
                   const detect::Verdict& verdict, const Target& to,
                   int result_fd, int text_fd, PiecesMade* made,
                   std::int64_t* units) {
  const int source = source_of(verdict);
  std::string window;
  while (at < end) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
        end - at, static_cast<std::int64_t>(piece_bytes)));
    if (int err = platform::read_at(fd, at, want, &window); err != 0) {
      made->err = err;
      return false;
    }
    if (window.empty()) {
      made->err = platform::io_error();  // the file was cut meanwhile
      return false;
    }
    // A window that reaches the end is taken whole, so a last line without a line feed is
    // converted too. Any other is cut: with 100 bytes read and the last line feed at index 89, 90
    // are converted and the next read starts at the remaining 10.
    std::size_t length = window.size();
    if (at + static_cast<std::int64_t>(window.size()) < end) {
      length = piece_length(window, source);
      if (length == 0) {
        made->long_line = true;
        return false;
      }
    }
    const std::string_view piece(window.data(), length);
    Made m = make_conversion(transcoder, piece, verdict, to);
    if (m.status == Made::mixed) {
      m.other.first_line += line;
      m.other.last_line += line;
    }
    // Nothing of the failing piece is written, but the pieces before it are already in the
    // outputs.
    if (m.status != Made::exact) {
      made->first_fault = std::move(m);
      return false;
    }
    // Kept in UCS-2LE, the form rebuild_range reads back. Its size in bytes, two for each
    // char16_t, is what *units grows by, so the sum serves as an offset in the text file.
    const std::string text = units_of(m.text);
    // A negative descriptor leaves that output out; the conversion itself still runs and is
    // checked.
    int err = result_fd >= 0 ? append(result_fd, m.result) : 0;
    if (err == 0 && text_fd >= 0)
      err = append(text_fd, text);
    if (err != 0) {
      made->err = err;
      return false;
    }
    *units += static_cast<std::int64_t>(text.size());
    made->first_fault.substituted.insert(made->first_fault.substituted.end(),
                                         m.substituted.begin(),
                                         m.substituted.end());
    for (char c : piece)
      line += c == '\n' ? 1 : 0;
    at += static_cast<std::int64_t>(length);
  }
  return true;
}

// Writes the source's bytes of the text in text_fd from at to end (UCS-2LE,
// whole lines) into fd at *out, a piece at a time, as the verdict reads
// them. Returns 0, or the error.
int rebuild_range(detect::Transcoder& transcoder, int text_fd, std::int64_t at,
                  std::int64_t end, const detect::Verdict& verdict, int fd,
                  std::int64_t* out) {
  std::string window;
  std::string bytes;
  while (at < end) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(
        end - at, static_cast<std::int64_t>(piece_bytes)));
    if (int err = platform::read_at(text_fd, at, want, &window); err != 0)
      return err;
    if (window.empty())
      return platform::io_error();
    // Cut at line ends as in convert_range, but by the text's own size, so these pieces need not
    // match those of the conversion.
    std::size_t length = window.size();
    if (at + static_cast<std::int64_t>(window.size()) < end) {
      length = piece_length(window, coding_number('0'));
      if (length == 0)
        return platform::io_error();
    }
    const detect::Text text = text_of(std::string_view(window.data(), length));
    if (int err = source_bytes_of(transcoder, text, verdict, &bytes); err != 0)
      return err;
    // *out moves by the bytes rebuilt, not by the text read, and runs on from one part to the
    // next.
    if (int err = write_all_at(fd, bytes, *out); err != 0)
      return err;
    *out += static_cast<std::int64_t>(bytes.size());
    at += static_cast<std::int64_t>(length);
  }
  return 0;
}

}  // namespace

PiecesMade convert_in_pieces(detect::Transcoder& transcoder, int fd,
                             std::int64_t size, const detect::Verdict& verdict,
                             const Target& to, int result_fd, int text_fd) {
  PiecesMade made;
  // A file with one verdict is a single range with no lines before it, and part_units stays empty.
  if (verdict.kind != detect::Verdict::mixed) {
    std::int64_t units = 0;
    convert_range(transcoder, fd, 0, size, 0, verdict, to, result_fd, text_fd,
                  &made, &units);
    return made;
  }
  for (const detect::Part& part : verdict.parts) {
    std::int64_t units = 0;
    const std::int64_t end = part.offset + part.length;
    if (end > size) {
      made.err = platform::io_error();  // the file was cut meanwhile
      return made;
    }
    if (!convert_range(transcoder, fd, part.offset, end,
                       static_cast<std::size_t>(part.first_line - 1),
                       part.verdict, to, result_fd, text_fd, &made, &units)) {
      // A conversion fault is reported with the lines of its whole part. An I/O error or an
      // overlong line does not touch first_fault, so it gets no lines here.
      if (made.first_fault.status != Made::exact) {
        made.first_fault.first_line = part.first_line;
        made.first_fault.last_line = part.last_line;
      }
      return made;
    }
    // Added only once the part is converted whole, in the order of verdict.parts, which
    // rebuild_source relies on.
    made.part_units.push_back(units);
  }
  return made;
}

int rebuild_source(detect::Transcoder& transcoder, int text_fd,
                   const detect::Verdict& verdict,
                   const std::vector<std::int64_t>& part_units, int fd) {
  platform::FileState st;
  if (int err = platform::file_state(text_fd, &st); err != 0)
    return err;
  std::int64_t out = 0;
  if (verdict.kind != detect::Verdict::mixed)
    return rebuild_range(transcoder, text_fd, 0, st.size, verdict, fd, &out);
  // Without one length for each part there is no telling where a part's text begins, as after a
  // conversion that stopped early.
  if (part_units.size() != verdict.parts.size())
    return platform::io_error();
  // at walks the text while out walks the rebuilt source. Lengths of 200 and 60 give the ranges 0
  // to 200 and 200 to 260, and the text file must then be exactly 260 bytes long.
  std::int64_t at = 0;
  for (std::size_t i = 0; i < verdict.parts.size(); ++i) {
    if (int err = rebuild_range(transcoder, text_fd, at, at + part_units[i],
                                verdict.parts[i].verdict, fd, &out);
        err != 0)
      return err;
    at += part_units[i];
  }
  return at == st.size ? 0 : platform::io_error();
}

// Copies by offset until a read gives nothing. The target is not cut, so bytes it held beyond the
// end of the source stay.
int copy_contents(int from, int to) {
  std::string block;
  for (std::int64_t at = 0;;) {
    if (int err = platform::read_at(from, at, 1 << 20, &block); err != 0)
      return err;
    if (block.empty())
      return 0;
    if (int err = write_all_at(to, block, at); err != 0)
      return err;
    at += static_cast<std::int64_t>(block.size());
  }
}

// Returns 0 only for equal contents; a difference gives the I/O error, so callers need a single
// check for both.
int compare_contents(int a, int b) {
  platform::FileState sa;
  platform::FileState sb;
  if (int err = platform::file_state(a, &sa); err != 0)
    return err;
  if (int err = platform::file_state(b, &sb); err != 0)
    return err;
  if (sa.size != sb.size)
    return platform::io_error();
  std::string x;
  std::string y;
  for (std::int64_t at = 0; at < sa.size;) {
    if (int err = platform::read_at(a, at, 1 << 20, &x); err != 0)
      return err;
    if (int err = platform::read_at(b, at, 1 << 20, &y); err != 0)
      return err;
    // Two empty blocks are equal but would never move at, so files that both shrank after their
    // sizes were taken end the loop here.
    if (x != y || x.empty())
      return platform::io_error();
    at += static_cast<std::int64_t>(x.size());
  }
  return 0;
}

}  // namespace qirva::archive

/*
 * Checks how a stream of bytes is split into runs of whole lines, each with one reader, and
 * whether the quick decoders and encoders agree with the full ones. The fixture's Transcoder both
 * builds the inputs, by turning UTF-8 literals into other codings, and serves as the reference for
 * the quick functions. The splitting tests feed such bytes to a Segmenter in pieces, finish it,
 * then match its runs with the expected codings, lines and offsets. The last tests undo a double
 * conversion through a Repair and compare reads from an open file with reads from memory.
 */
#include "detect/parts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/quick.h"
#include "detect/transcode.h"
#include "platform/platform.h"
#include "registry/registry.h"

namespace qirva::detect {
namespace {

// Two lines, each with its line feed, like the text below. The first lines expected of the runs
// count on this: a line added here shifts them.
const char* const russian =
    "Осенью мы разбирали старый шкаф на даче и нашли коробку с письмами.\n"
    "Бумага пожелтела, чернила местами выцвели, но почерк остался ровным.\n";
const char* const other =
    "Зимой в деревне рано темнеет, и по вечерам соседи собираются у печки.\n"
    "Они обсуждают новости, играют в лото и пьют чай с вареньем.\n";

class PartsTest : public ::testing::Test {
 protected:
  // EXPECT and not ASSERT, here and in the next helper, because a fatal assertion needs a function
  // that returns void.
  Text text_of(const std::string& utf8) {
    Text text;
    DecodeFaults faults;
    EXPECT_EQ(transcoder.decode(coding::utf8, utf8, &text, &faults), 0);
    return text;
  }
  // A sample with a character that coding n lacks fails here, before it can confuse the check that
  // uses the bytes.
  std::string in(int n, const std::string& utf8) {
    std::string bytes;
    bool lossless = false;
    EXPECT_EQ(transcoder.encode(n, text_of(utf8), &bytes, &lossless), 0);
    EXPECT_TRUE(lossless);
    return bytes;
  }
  // The runs of bytes fed to a segmenter of every coding with lines in
  // pieces of the given size.
  std::vector<detect::Run> runs_of(const std::string& bytes, std::size_t piece,
                                   std::vector<Reader>* readers) {
    // A run names its reader by index, so the caller gets the list in the very order the segmenter
    // was given and can turn the index back into a coding.
    readers->clear();
    for (int n : source_codings_by_rank()) {
      if (has_lines(n))
        readers->push_back(Reader{n, Repair{}});
    }
    Segmenter segmenter(*readers, 10);
    // The piece must be above zero, or the loop never moves on; substr shortens the last one. With
    // pieces of one byte, a two-byte UTF-8 form arrives in two calls.
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      segmenter.add(std::string_view(bytes).substr(at, piece));
    segmenter.finish();
    return segmenter.runs();
  }

  Transcoder transcoder;
};

TEST_F(PartsTest, RunsCoverTheFileInWholeLinesWhateverPiecesItComesIn) {
  const std::string headers = "From: archive\nSubject: notes\n\n";
  struct Case {
    std::string bytes;
    std::vector<int> codings;  // of the runs, in order
    std::vector<std::int64_t> first_lines;
  };
  const Case cases[] = {
      {in(coding::cp1251, russian) + in(coding::koi8r, other),
       {coding::cp1251, coding::koi8r},
       {1, 3}},
      // The lines of ASCII between two runs start the second, as the headers
      // of a mail start its message; those before the first are its own.
      {headers + in(coding::koi8r, russian) + headers + in(coding::utf8, other),
       {coding::koi8r, coding::utf8},
       {1, 6}},
      // No line feed at the end.
      {in(coding::utf8, russian) +
           in(coding::cp866, std::string(other) + "Конец"),
       {coding::utf8, coding::cp866},
       {1, 3}},
      {in(coding::cp866, russian) + in(coding::cp866, other),
       {coding::cp866},
       {1}},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.bytes.size()}) {
      SCOPED_TRACE(piece);
      std::vector<Reader> readers;
      const std::vector<detect::Run> runs = runs_of(c.bytes, piece, &readers);
      // Fatal, since the loop below indexes the expected values by run.
      ASSERT_EQ(runs.size(), c.codings.size());
      // The sum of the lengths so far. Each run must start exactly there and the total must be the
      // size of the input, which rules out gaps, overlaps and a lost tail.
      std::int64_t offset = 0;
      for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(readers[static_cast<std::size_t>(runs[i].reader)].coding,
                  c.codings[i]);
        EXPECT_EQ(runs[i].first_line, c.first_lines[i]);
        EXPECT_EQ(runs[i].offset, offset);
        offset += runs[i].length;
        if (i + 1 < runs.size()) {
          EXPECT_EQ(runs[i].last_line + 1, runs[i + 1].first_line);
        }
      }
      EXPECT_EQ(offset, static_cast<std::int64_t>(c.bytes.size()));
    }
  }
}

TEST_F(PartsTest, ALineLongerThanAPieceIsNeverCut) {
  // One line in KOI8-R, then a line longer than a piece that is CP1251 up
  // to its last words, which are KOI8-R: the reader cannot change inside
  // it.
  std::string line;
  // No line feed comes before the tail is added, so this stays one line of at least twice
  // long_line bytes.
  while (line.size() < Segmenter::long_line * 2)
    line += in(coding::cp1251, "письма из командировок и старые открытки ");
  line += in(coding::koi8r, "и в конце слова в другой кодировке\n");
  const std::string bytes = in(coding::koi8r, russian) + line;
  std::vector<Reader> readers;
  const std::vector<detect::Run> runs = runs_of(bytes, 4096, &readers);
  // The two KOI8-R lines make one run and the long line, number 3, the other. A third run would
  // mean that the tail had been split off.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].first_line, 3);
  EXPECT_EQ(runs[1].offset + runs[1].length,
            static_cast<std::int64_t>(bytes.size()));
}

TEST_F(PartsTest, QuickReadingsReadAsTheCodersDo) {
  std::string every_byte;
  // The counter is an int because a one-byte type could never reach 256 and end the loop. Byte
  // zero is left out.
  for (int b = 1; b < 256; ++b)
    every_byte.push_back(static_cast<char>(b));
  for (int n : source_codings_by_rank()) {
    // These bytes in a row are not well-formed UTF-8, so that coding gets a text of its own after
    // the loop.
    if (!has_lines(n) || n == coding::utf8)
      continue;
    SCOPED_TRACE(n);
    Text coded;
    DecodeFaults faults;
    ASSERT_EQ(transcoder.decode(n, every_byte, &coded, &faults), 0);
    Text quick;
    EXPECT_EQ(quick_decode(n, every_byte, &quick), faults.unmapped);
    EXPECT_EQ(quick, coded);
    // And back: each character to the byte the encoder writes.
    std::string written;
    bool lossless = false;
    ASSERT_EQ(transcoder.encode(n, coded, &written, &lossless), 0);
    std::string back;
    EXPECT_EQ(quick_encode(n, coded, &back), 0);
    // Compared with the encoder's output and not with every_byte: what matters is that both
    // encoders choose the same byte, even where a byte does not come back as itself.
    EXPECT_EQ(back, written);
  }
  // Mixes one-byte, two-byte and three-byte forms: the dash and the numero sign take three bytes,
  // the letters and guillemets two.
  const std::string utf8 = "Письмо — «№ 7», ё\n";
  Text quick;
  EXPECT_EQ(quick_decode(coding::utf8, utf8, &quick), 0);
  EXPECT_EQ(quick, text_of(utf8));
  std::string back;
  EXPECT_EQ(quick_encode(coding::utf8, quick, &back), 0);
  EXPECT_EQ(back, utf8);
}

TEST_F(PartsTest, QuickUtf8CountsAFaultForEachByteOrFormItCannotRead) {
  struct Case {
    const char* bytes;
    int faults;
    const char16_t* text;
  };
  // A form cut short counts once, however many of its bytes are there, while an overlong form or a
  // surrogate counts once a byte. The letters around the fault must survive, and z also ends the
  // hex escape before it, being no hex digit.
  const Case cases[] = {
      {"a\x80z", 1, u"az"},              // a stray continuation byte
      {"a\xD0z", 1, u"az"},              // a form broken off
      {"a\xE2\x80z", 1, u"az"},          // a longer one
      {"a\xC0\xAFz", 2, u"az"},          // an overlong form
      {"a\xED\xA0\x80z", 3, u"az"},      // a surrogate
      {"a\xF0\x9F\x98\x80z", 1, u"az"},  // a form beyond 16 bits, as one
      {"\xD0\x9F\xD0\xB8", 0, u"Пи"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Text text;
    EXPECT_EQ(quick_decode(coding::utf8, c.bytes, &text), c.faults);
    EXPECT_EQ(text, Text(c.text));
  }
}

TEST_F(PartsTest, AChainReadsAGarbledRunBackAsItsText) {
  // UTF-8 read as CP1251 and saved as UTF-8, and KOI8-R read as CP1251 and
  // saved as UTF-8: their repairs.
  struct Case {
    Repair repair;
    std::string garbled;
  };
  std::string twice;
  {
    // Each UTF-8 byte becomes a character of its own: the first letter, D0 9E, turns into U+0420
    // and U+045B, which are saved as the four bytes D0 A0 D1 9B.
    Text as_cp1251;
    DecodeFaults faults;
    ASSERT_EQ(transcoder.decode(coding::cp1251, russian, &as_cp1251, &faults),
              0);
    bool lossless = false;
    ASSERT_EQ(transcoder.encode(coding::utf8, as_cp1251, &twice, &lossless), 0);
  }
  std::string koi8r_as_cp1251;
  {
    // Here the first letter is the single byte EF in KOI8-R, which CP1251 reads as U+043F, saved
    // as D0 BF.
    Text as_cp1251;
    DecodeFaults faults;
    ASSERT_EQ(transcoder.decode(coding::cp1251, in(coding::koi8r, russian),
                                &as_cp1251, &faults),
              0);
    bool lossless = false;
    ASSERT_EQ(
        transcoder.encode(coding::utf8, as_cp1251, &koi8r_as_cp1251, &lossless),
        0);
  }
  // Both repairs start from UTF-8, the coding in which the garbled texts were last saved.
  const Case cases[] = {
      {Repair{coding::utf8, 1, {"15", ""}}, twice},
      {Repair{coding::utf8, 2, {"15", "21"}}, koi8r_as_cp1251},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repair.translations[0] + " " + c.repair.translations[1]);
    Text text;
    std::string scratch;
    EXPECT_EQ(quick_repaired_decode(c.repair, c.garbled, &text, &scratch), 0);
    EXPECT_EQ(text, text_of(russian));
  }
}

TEST_F(PartsTest, FileBytesReadAFileAsTheyReadMemory) {
  // Two codings in one buffer, as reads deal in bytes and must not care what they mean.
  const std::string bytes = in(coding::cp1251, russian) + other;
  char name[] = "qirva-parts-XXXXXX";
  int fd = -1;
  ASSERT_EQ(platform::create_unique_file(name, &fd), 0);
  int err = 0;
  ASSERT_EQ(platform::write_some(fd, bytes.data(), bytes.size(), &err),
            static_cast<std::ptrdiff_t>(bytes.size()));
  // The write has left the descriptor's position at the end of the file, so the reads below match
  // only if they go by the offset they are given.
  const FileBytes file(fd, static_cast<std::int64_t>(bytes.size()));
  const FileBytes memory(bytes);
  // The read at 100 crosses from the CP1251 part, 137 bytes long, into the UTF-8 part. The one at
  // 1000 starts past the end, about 370, and must still return 0 and agree with memory.
  for (std::int64_t offset : {0, 5, 100, 1000}) {
    std::string a;
    std::string b;
    EXPECT_EQ(file.read(offset, 64, &a), 0);
    EXPECT_EQ(memory.read(offset, 64, &b), 0);
    EXPECT_EQ(a, b);
  }
  // Closed only after the last read, which needs the descriptor, and before the removal, as some
  // systems refuse to remove an open file.
  platform::close_file(fd);
  platform::remove_file(name);
}

}  // namespace
}  // namespace qirva::detect

/*
 * Compares the whole text returned by two message functions with tables of expected strings, so a
 * changed word, line order or final newline fails a case. The inputs are plain arguments, so no
 * file is opened and no real failure has to be provoked. A failed case is reported with its reason
 * or name, and the loop goes on.
 */
#include "driver/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "console/output.h"

namespace qirva {
namespace {

TEST(EncodeFailureText, TellsTheFailedSideAndTheRecovery) {
  struct Case {
    // An errno value, or 0 if that side did not fail. With both set only the write is told: EFBIG
    // with EIO gives the dst line alone.
    int write_err;
    int read_err;
    // Null when nothing was kept, which also drops the advice on free space: ENOSPC gives three
    // lines with a path here, one without.
    const char* kept;
    const char* expected;
    const char* why;
  };
  const Case cases[] = {
      {EPERM, 0, nullptr, "Can't write dst: Operation not permitted\n",
       "a refused write is the destination's"},
      {0, EIO, nullptr,
       "Can't read the intermediate file qirvaAb12Cd: Input/output error\n",
       "a failed read is the intermediate file's"},
      {EFBIG, EIO, nullptr, "Can't write dst: File too large\n",
       "a failed write is told first"},
      {EFBIG, 0, "/home/u/qirvaAb12Cd",
       "Can't write dst: File too large\n"
       "The text is kept in /home/u/qirvaAb12Cd; translation 02u converts it\n",
       "kept"},
      {0, EIO, "/home/u/qirvaAb12Cd",
       "Can't read the intermediate file qirvaAb12Cd: Input/output error\n"
       "The text is kept in /home/u/qirvaAb12Cd; translation 02u converts it\n",
       "kept after a failed read"},
      {ENOSPC, 0, "/home/u/qirvaAb12Cd",
       "Can't write dst: No space left on device\n"
       "The text is kept in /home/u/qirvaAb12Cd; translation 02u converts it\n"
       "Converting it needs as much free space again: free some, or write "
       "the result to another file system\n",
       "a full file system"},
      {EDQUOT, 0, "/home/u/qirvaAb12Cd",
       "Can't write dst: Disk quota exceeded\n"
       "The text is kept in /home/u/qirvaAb12Cd; translation 02u converts it\n"
       "Converting it needs as much free space again: free some, or write "
       "the result to another file system\n",
       "a full quota"},
      {ENOSPC, 0, nullptr, "Can't write dst: No space left on device\n",
       "a full file system, nothing kept"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_failure_text(c.write_err, c.read_err, "dst", "qirvaAb12Cd",
                                  c.kept, "02u"),
              c.expected)
        << c.why;
  }
}

TEST(PrintableName, EscapesControlBytesOnly) {
  struct Case {
    const char* name;
    // Bytes below 0x20, and 0x7f, become \x and two lowercase hex digits, so a newline shows as
    // \x0a. A backslash in the name is not doubled, so the shown form can't be turned back for
    // certain.
    const char* shown;
  };
  const Case cases[] = {
      {"plain.txt", "plain.txt"},
      {"", ""},
      {"\x1b]0;title\a", "\\x1b]0;title\\x07"},
      {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
      {"del\x7f", "del\\x7f"},
      {"\x1f \x20", "\\x1f  "},
      // UTF-8 and other high bytes, backslashes and quotes stay as they are.
      {"\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb \\x41 '$",
       "\xd1\x84\xd0\xb0\xd0\xb9"
       "\xd0\xbb \\x41 '$"},
      {"\x80\x9b\xff", "\x80\x9b\xff"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(printable_name(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace qirva

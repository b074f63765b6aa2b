#ifndef QIRVA_ARCHIVE_GLOB_H_
#define QIRVA_ARCHIVE_GLOB_H_

namespace qirva::archive {

// Whether name matches the shell pattern, as POSIX fnmatch with no flags
// reads it in the C locale, on both systems: "*" any bytes, "/" and a
// leading "." among them; "?" any one byte; "[...]" one byte of a set, with
// "!" or "^" for its complement, ranges of byte values, classes such as
// "[:digit:]" and the one-character forms "[=c=]" and "[.c.]"; a backslash
// takes the byte after it as itself. A "[" that no "]" closes stands for
// itself; a pattern that ends in a backslash, or names a class there is
// not, matches nothing.
bool glob_matches(const char* pattern, const char* name);

}  // namespace qirva::archive

#endif  // QIRVA_ARCHIVE_GLOB_H_

#ifndef QIRVA_ARCHIVE_ARCHIVE_H_
#define QIRVA_ARCHIVE_ARCHIVE_H_

namespace qirva::archive {

// Whether the command line asks for the conversion mode: an -x before any
// "--".
bool asks_for_conversion(int argc, char** argv);

// qirva-detect -x: converts every file named, and every file under the
// directories named with -r, to one coding where that is exact, and leaves
// every other file as it was. Returns the exit status.
int archive_main(int argc, char** argv);

}  // namespace qirva::archive

#endif  // QIRVA_ARCHIVE_ARCHIVE_H_

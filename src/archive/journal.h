#ifndef QIRVA_ARCHIVE_JOURNAL_H_
#define QIRVA_ARCHIVE_JOURNAL_H_

#include <string>
#include <vector>

#include "platform/platform.h"

namespace qirva::archive {

// A note beside a kept text in the current directory (its name and
// ".journal") that names the file the text is for, so that a run that ends
// without a word (SIGKILL, a power failure) after the file was cut is
// finished by the next one. The caller makes it durable with the text,
// before the cut. write_note returns 0, or the error of the failure.
int write_note(const std::string& kept, const std::string& path,
               const platform::FileState& before, const char* recovery);
void remove_note(const std::string& kept);

// Whether a base name is that of a kept text ("qirva" and six letters or
// digits, as the intermediate file is named) or of its note.
bool is_kept_name(const std::string& name);
bool is_kept_or_note_name(const std::string& name);

// What finishing one note tells, and whether it failed: the file could not
// be finished, and its text stays kept.
struct Recovered {
  std::string line;
  bool failed = false;
};

// Finishes what interrupted runs left in the current directory: for each
// note, the file named in it is given the kept text in the translation
// noted, when it holds that cut short (a file written since is left); then
// the kept text and the note are removed. Returns what to tell, for each
// note that has something to tell.
std::vector<Recovered> recover_interrupted();

}  // namespace qirva::archive

#endif  // QIRVA_ARCHIVE_JOURNAL_H_

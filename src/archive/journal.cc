#include "archive/journal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/io.h"
#include "console/output.h"
#include "detect/transcode.h"
#include "inplace/intermediate.h"
#include "inplace/source_lock.h"
#include "platform/platform.h"
#include "registry/registry.h"

namespace qirva::archive {

namespace {

constexpr char journal_suffix[] = ".journal";
constexpr char journal_head[] = "qirva-detect journal 1\n";

// Reads a kept text or a note whole: only a regular file of the user's
// own, since a run writes what they say into the file they name.
bool read_all(const char* name, std::string* out) {
  int fd = -1;
  if (platform::open_unfollowed(name, false, &fd) != 0)
    return false;
  platform::FileState st;
  const bool own = platform::file_state(fd, &st) == 0 &&
                   st.kind == platform::FileState::regular &&
                   platform::owned_by_user(st);
  const int err = own ? read_whole(fd, out) : platform::denied_error();
  platform::close_file(fd);
  return err == 0;
}

// The bytes the kept text (UCS-2LE) makes in the translation noted.
int result_of(const std::string& units, const std::string& recovery,
              std::string* result) {
  if (recovery.size() < 2)
    return platform::invalid_error();
  const char third = recovery.size() > 2 ? recovery[2] : '\0';
  const std::int32_t mode = third == 's'   ? mode_s
                            : third == 'u' ? mode_u
                                           : mode_none;
  detect::Transcoder transcoder;
  detect::Text text;
  detect::DecodeFaults faults;
  bool lossless = false;
  if (int err = transcoder.decode(0, units, &text, &faults); err != 0)
    return err;
  return transcoder.encode(coding_number(recovery[1]), text, result, &lossless,
                           mode);
}

// Finishes one note: returns what to tell.
Recovered recover(const std::string& note_name) {
  const std::string kept =
      note_name.substr(0, note_name.size() - (sizeof journal_suffix - 1));
  std::string note;
  if (!read_all(note_name.c_str(), &note) ||
      note.compare(0, sizeof journal_head - 1, journal_head) != 0) {
    return {"the note " + printable_name(note_name.c_str()) +
                " of an interrupted run cannot be read; it is left",
            false};
  }
  // The translation, the state before, and the path to the end.
  std::size_t at = sizeof journal_head - 1;
  const std::size_t line1 = note.find('\n', at);
  const std::size_t line2 =
      line1 == std::string::npos ? line1 : note.find('\n', line1 + 1);
  if (line2 == std::string::npos)
    return {"the note " + printable_name(note_name.c_str()) +
                " of an interrupted run is cut short; it is left",
            false};
  const std::string recovery = note.substr(at, line1 - at);
  // "0", a coding a conversion ends in, and a mode letter at most: what
  // the note's run wrote, or the note is no run's.
  const bool valid =
      (recovery.size() == 2 ||
       (recovery.size() == 3 && (recovery[2] == 's' || recovery[2] == 'u'))) &&
      recovery[0] == '0' && is_result_coding(coding_number(recovery[1])) &&
      is_source_coding(coding_number(recovery[1]));
  if (!valid)
    return {"the note " + printable_name(note_name.c_str()) +
                " of an interrupted run names no translation; it is left",
            false};
  long long size = -1;
  long long seconds = 0;
  long long nanoseconds = 0;
  std::sscanf(note.c_str() + line1 + 1, "%lld %lld %lld", &size, &seconds,
              &nanoseconds);
  const std::string path = note.substr(line2 + 1);
  const std::string shown = printable_name(path.c_str());

  std::string units;
  if (!read_all(kept.c_str(), &units)) {
    // The text was never kept whole, so the file was never cut.
    platform::remove_file(note_name.c_str());
    return {};
  }
  const std::string advice = "; the text is kept in " +
                             printable_name(kept.c_str()) + "; translation " +
                             recovery + " converts it";
  int fd = -1;
  if (int err = platform::open_unfollowed(path.c_str(), true, &fd); err != 0) {
    return {"Can't open " + shown + ", which an interrupted run cut: " +
                platform::error_text(err) + advice,
            true};
  }
  SourceLock lock;
  lock.take(fd, identify(fd), true);
  Recovered told;
  std::string result;
  std::string now;
  int err = result_of(units, recovery, &result);
  if (err == 0)
    err = read_whole(fd, &now);
  platform::FileState st;
  if (err == 0)
    err = platform::file_state(fd, &st);
  const platform::FileTime noted = {seconds, nanoseconds};
  const bool whole = err == 0 && now == result;
  const bool untouched =
      err == 0 && st.size == size && st.modification == noted;
  if (err != 0) {
    told.failed = true;
    told.line = "Can't finish " + shown +
                ", which an interrupted run cut: " + platform::error_text(err) +
                advice;
  } else if (untouched) {
    // The run ended before the cut.
  } else if (whole) {
    // The run ended once the file was whole, perhaps before its times were
    // given back.
    if (!(st.modification == noted)) {
      platform::set_times(fd, nullptr, noted);
      told.line = shown + ": finished the conversion an interrupted run began";
    }
  } else if (now.size() < result.size() &&
             result.compare(0, now.size(), now) == 0) {
    // Cut, and written in part: the rest comes from the kept text.
    err = write_all_at(fd, result);
    if (err == 0)
      err = sync_file_data(fd);
    if (err == 0) {
      platform::set_times(fd, nullptr, noted);
      told.line = shown + ": finished the conversion an interrupted run began";
    } else {
      told.failed = true;
      told.line = "Can't finish " + shown + ", which an interrupted run cut: " +
                  platform::error_text(err) + advice;
    }
  } else {
    // Written since by something else: that is left as it is.
    told.failed = true;
    told.line =
        shown + " changed after an interrupted run cut it; it is left" + advice;
    err = platform::exists_error();
  }
  platform::close_file(fd);
  if (err == 0) {
    platform::remove_file(kept.c_str());
    platform::remove_file(note_name.c_str());
  }
  return told;
}

}  // namespace

bool is_kept_name(const std::string& name) {
  if (name.size() != sizeof "qirvaXXXXXX" - 1 ||
      name.compare(0, 5, "qirva") != 0)
    return false;
  return std::all_of(name.begin() + 5, name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
  });
}

bool is_kept_or_note_name(const std::string& name) {
  const std::size_t suffix = sizeof journal_suffix - 1;
  if (name.size() > suffix &&
      name.compare(name.size() - suffix, suffix, journal_suffix) == 0)
    return is_kept_name(name.substr(0, name.size() - suffix));
  return is_kept_name(name);
}

int write_note(const std::string& kept, const std::string& path,
               const platform::FileState& before, const char* recovery) {
  // The path from the root: the current directory is read once a run. It
  // is joined to the path by a separator of its own, after the root too.
  static const std::string cwd = [] {
    std::string dir = platform::current_directory();
    if (dir.size() > 1)
      dir.pop_back();
    return dir;
  }();
  const std::string full = platform::is_absolute_path(path) || cwd.empty()
                               ? path
                               : cwd + platform::path_separator + path;
  const std::string name = kept + journal_suffix;
  int fd = -1;
  if (int err = platform::create_new_file(name.c_str(), &fd); err != 0)
    return err;
  char state[96];
  std::snprintf(state, sizeof state, "%lld %lld %lld\n",
                static_cast<long long>(before.size),
                static_cast<long long>(before.modification.seconds),
                static_cast<long long>(before.modification.nanoseconds));
  int err = write_all_at(
      fd, std::string(journal_head) + recovery + "\n" + state + full);
  if (err == 0)
    err = platform::sync_file_alone(fd);
  if (int closed = platform::close_file(fd); closed != 0 && err == 0)
    err = closed;
  if (err != 0)
    platform::remove_file(name.c_str());
  return err;
}

void remove_note(const std::string& kept) {
  platform::remove_file((kept + journal_suffix).c_str());
}

std::vector<Recovered> recover_interrupted() {
  std::vector<Recovered> told;
  std::vector<std::string> names;
  if (platform::read_directory(".", &names) != 0)
    return told;
  std::vector<std::string> notes;
  for (const std::string& name : names) {
    const std::size_t suffix = sizeof journal_suffix - 1;
    if (name.size() > suffix &&
        name.compare(name.size() - suffix, suffix, journal_suffix) == 0 &&
        is_kept_name(name.substr(0, name.size() - suffix)))
      notes.push_back(name);
  }
  std::sort(notes.begin(), notes.end());
  for (const std::string& note : notes) {
    Recovered r = recover(note);
    if (!r.line.empty())
      told.push_back(std::move(r));
  }
  return told;
}

}  // namespace qirva::archive

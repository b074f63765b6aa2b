// The conversion mode runs on POSIX systems only; on Windows, windows.cc
// says so instead.
#ifndef _WIN32

#include "archive/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/io.h"
#include "console/output.h"
#include "detect/transcode.h"
#include "inplace/intermediate.h"
#include "inplace/source_lock.h"
#include "registry/registry.h"

namespace qirva::archive {

namespace {

constexpr char journal_suffix[] = ".journal";
constexpr char journal_head[] = "qirva-detect journal 1\n";

// Reads a kept text or a note whole: only a regular file of the user's
// own, since a run writes what they say into the file they name.
bool read_all(const char* name, std::string* out) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return false;
  struct stat st;
  const bool own =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
  const int err = own ? read_whole(fd, out) : EPERM;
  close(fd);
  return err == 0;
}

// The bytes the kept text (UCS-2LE) makes in the translation noted.
int result_of(const std::string& units, const std::string& recovery,
              std::string* result) {
  if (recovery.size() < 2)
    return EINVAL;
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
    unlink(note_name.c_str());
    return {};
  }
  const std::string advice = "; the text is kept in " +
                             printable_name(kept.c_str()) + "; translation " +
                             recovery + " converts it";
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return {"Can't open " + shown + ", which an interrupted run cut: " +
                std::strerror(errno) + advice,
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
  struct stat st;
  if (err == 0 && fstat(fd, &st) != 0)
    err = errno;
  const bool whole = err == 0 && now == result;
  const bool untouched = err == 0 && st.st_size == size &&
                         st.st_mtim.tv_sec == seconds &&
                         st.st_mtim.tv_nsec == nanoseconds;
  if (err != 0) {
    told.failed = true;
    told.line = "Can't finish " + shown +
                ", which an interrupted run cut: " + std::strerror(err) +
                advice;
  } else if (untouched) {
    // The run ended before the cut.
  } else if (whole) {
    // The run ended once the file was whole, perhaps before its times were
    // given back.
    if (st.st_mtim.tv_sec != seconds || st.st_mtim.tv_nsec != nanoseconds) {
      const struct timespec times[2] = {{0, UTIME_OMIT},
                                        {seconds, nanoseconds}};
      futimens(fd, times);
      told.line = shown + ": finished the conversion an interrupted run began";
    }
  } else if (now.size() < result.size() &&
             result.compare(0, now.size(), now) == 0) {
    // Cut, and written in part: the rest comes from the kept text.
    err = write_all_at(fd, result);
    if (err == 0)
      err = sync_file_data(fd);
    if (err == 0) {
      const struct timespec times[2] = {{0, UTIME_OMIT},
                                        {seconds, nanoseconds}};
      futimens(fd, times);
      told.line = shown + ": finished the conversion an interrupted run began";
    } else {
      told.failed = true;
      told.line = "Can't finish " + shown +
                  ", which an interrupted run cut: " + std::strerror(err) +
                  advice;
    }
  } else {
    // Written since by something else: that is left as it is.
    told.failed = true;
    told.line =
        shown + " changed after an interrupted run cut it; it is left" + advice;
    err = EEXIST;
  }
  close(fd);
  if (err == 0) {
    unlink(kept.c_str());
    unlink(note_name.c_str());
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
               const struct stat& before, const char* recovery) {
  // The path from the root: the current directory is read once a run.
  static const std::string cwd = [] {
    char buffer[PATH_MAX];
    return std::string(getcwd(buffer, sizeof buffer) != nullptr ? buffer : "");
  }();
  const std::string full =
      path[0] == '/' || cwd.empty() ? path : cwd + "/" + path;
  const std::string name = kept + journal_suffix;
  const int fd =
      open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return errno;
  char state[96];
  std::snprintf(state, sizeof state, "%lld %lld %lld\n",
                static_cast<long long>(before.st_size),
                static_cast<long long>(before.st_mtim.tv_sec),
                static_cast<long long>(before.st_mtim.tv_nsec));
  int err = write_all_at(
      fd, std::string(journal_head) + recovery + "\n" + state + full);
  if (close(fd) != 0 && err == 0)
    err = errno;
  if (err != 0)
    unlink(name.c_str());
  return err;
}

void remove_note(const std::string& kept) {
  unlink((kept + journal_suffix).c_str());
}

std::vector<Recovered> recover_interrupted() {
  std::vector<Recovered> told;
  DIR* d = opendir(".");
  if (d == nullptr)
    return told;
  std::vector<std::string> notes;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    const std::size_t suffix = sizeof journal_suffix - 1;
    if (name.size() > suffix &&
        name.compare(name.size() - suffix, suffix, journal_suffix) == 0 &&
        is_kept_name(name.substr(0, name.size() - suffix)))
      notes.push_back(name);
  }
  closedir(d);
  std::sort(notes.begin(), notes.end());
  for (const std::string& note : notes) {
    Recovered r = recover(note);
    if (!r.line.empty())
      told.push_back(std::move(r));
  }
  return told;
}

}  // namespace qirva::archive

#endif  // _WIN32

#include "archive/rewrite.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "archive/io.h"
#include "archive/journal.h"
#include "archive/pieces.h"
#include "console/output.h"
#include "inplace/intermediate.h"
#include "inplace/source_lock.h"
#include "platform/platform.h"
#include "registry/registry.h"

namespace qirva::archive {

namespace {

// Whether the file holds exactly data: 0 when it does, platform::io_error()
// when it holds other bytes, or the error of the read.
int holds(int fd, std::string_view data) {
  platform::FileState st;
  if (int err = platform::file_state(fd, &st); err != 0)
    return err;
  if (static_cast<std::size_t>(st.size) != data.size())
    return platform::io_error();
  char buffer[1 << 16];
  std::size_t done = 0;
  while (done < data.size()) {
    const std::size_t want = std::min(sizeof buffer, data.size() - done);
    int err = 0;
    const std::ptrdiff_t got = platform::read_once_at(
        fd, buffer, want, static_cast<std::int64_t>(done), &err);
    if (got < 0)
      return err;
    if (got == 0 || std::memcmp(buffer, data.data() + done,
                                static_cast<std::size_t>(got)) != 0)
      return platform::io_error();
    done += static_cast<std::size_t>(got);
  }
  return 0;
}

// The text as the intermediate file holds it: UCS-2LE.
std::string units_of(std::u16string_view text) {
  std::string units(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    units[2 * i] = static_cast<char>(text[i] & 0xFF);
    units[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return units;
}

int keep_times(int fd, const platform::FileState& before) {
  return platform::set_times(fd, &before.access, before.modification);
}

bool changed_since(const Replacement& f) {
  platform::FileState now;
  return platform::file_state(f.fd, &now) != 0 || now.size != f.before.size ||
         !(now.modification == f.before.modification);
}

// Records the first failure of a file: what failed, as "Can't WHAT" says
// it, the file's name after it when it is the file that failed.
void fail(Replacement& f, const char* what, int err, bool of_file = false) {
  if (f.err != 0)
    return;
  f.err = err;
  f.what = what;
  if (of_file)
    f.what.append(1, ' ').append(printable_name(f.name.c_str()));
}

// Puts the original bytes back after a failure from the cut on; keeps the
// text and its note when that fails too.
void restore(Replacement& f, const std::string& kept) {
  if (platform::cut_to_empty(f.fd) == 0 &&
      write_all_at(f.fd, f.original) == 0 && sync_file_data(f.fd) == 0 &&
      holds(f.fd, f.original) == 0) {
    keep_times(f.fd, f.before);
    return;
  }
  // The file holds part of its old bytes: it is emptied, so that the next
  // run, which finds a file cut short of its new bytes, finishes it from
  // the kept text.
  (void)platform::cut_to_empty(f.fd);
  f.restored = false;
  f.kept = kept;
}

}  // namespace

void rewrite_in_place(std::vector<Replacement>& files, const char* recovery,
                      bool touch) {
  // The texts and their notes, each in a file of its own.
  std::vector<std::string> kept(files.size());
  int any_kept = -1;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Replacement& f = files[i];
    char name[sizeof "qirvaXXXXXX"];
    int fd = -1;
    if (int err = create_text_file(name, &fd); err != 0) {
      fail(f, "create a file for the text in the current directory", err);
      continue;
    }
    kept[i] = name;
    int err = write_all_at(fd, units_of(f.text));
    if (err == 0)
      err = platform::sync_file_alone(fd);
    if (int closed = platform::close_file(fd); closed != 0 && err == 0)
      err = closed;
    if (err == 0)
      err = write_note(kept[i], f.name, f.before, recovery);
    if (err != 0) {
      fail(f, "write the text into the current directory", err);
      platform::remove_file(name);
      kept[i].clear();
      continue;
    }
    any_kept = static_cast<int>(i);
  }
  if (any_kept < 0)
    return;
  // All of them onto the disk at once, names and notes included.
  if (int err = platform::sync_current_file_system(); err != 0) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      fail(files[i], "write the text into the current directory", err);
      if (!kept[i].empty()) {
        remove_note(kept[i]);
        platform::remove_file(kept[i].c_str());
      }
    }
    return;
  }

  // Each file cut and written; a failure puts its bytes back.
  for (std::size_t i = 0; i < files.size(); ++i) {
    Replacement& f = files[i];
    if (f.err != 0)
      continue;
    if (changed_since(f)) {
      f.changed = true;
      fail(f, "convert it", platform::io_error());
      continue;
    }
    if (int e = cut_file(f.fd, f.before.size, false); e != 0) {
      fail(f, "write", e, true);
      continue;
    }
    if (int e = write_all_at(f.fd, f.result); e != 0) {
      fail(f, "write", e, true);
      restore(f, kept[i]);
      continue;
    }
    if (!touch)
      keep_times(f.fd, f.before);
    if (int e = platform::sync_file_alone(f.fd); e != 0) {
      fail(f, "write", e, true);
      restore(f, kept[i]);
    }
  }

  // All of them onto the disk at once, each file system once; where that
  // fails, each file on its own, so that only those that fail are undone.
  std::vector<std::uint64_t> synced;
  std::vector<std::uint64_t> failed;
  for (const Replacement& f : files) {
    if (f.err != 0 || std::find(synced.begin(), synced.end(),
                                f.before.device) != synced.end())
      continue;
    synced.push_back(f.before.device);
    if (platform::sync_file_system(f.fd) != 0)
      failed.push_back(f.before.device);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    Replacement& f = files[i];
    if (f.err != 0)
      continue;
    int e = 0;
    if (std::find(failed.begin(), failed.end(), f.before.device) !=
        failed.end())
      e = sync_file_data(f.fd);
    const char* what = "write";
    if (e == 0) {
      e = holds(f.fd, f.result);
      what = e == platform::io_error() ? "read back what was written to"
                                       : "read back";
    }
    if (e != 0) {
      fail(f, what, e, true);
      restore(f, kept[i]);
    }
  }

  // The texts and notes of the files now whole go.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (kept[i].empty() || !files[i].restored)
      continue;
    remove_note(kept[i]);
    platform::remove_file(kept[i].c_str());
  }
}

void rewrite_big_in_place(Replacement& f, int result_fd, int text_fd,
                          const std::string& kept,
                          const std::function<int(int)>& rebuild,
                          const char* recovery, bool touch) {
  auto drop_kept = [&kept] {
    remove_note(kept);
    platform::remove_file(kept.c_str());
  };
  if (int err = platform::sync_file_alone(text_fd); err != 0) {
    fail(f, "write the text into the current directory", err);
    drop_kept();
    return;
  }
  if (int err = write_note(kept, f.name, f.before, recovery); err != 0) {
    fail(f, "write the text into the current directory", err);
    drop_kept();
    return;
  }
  if (int err = platform::sync_current_file_system(); err != 0) {
    fail(f, "write the text into the current directory", err);
    drop_kept();
    return;
  }
  if (changed_since(f)) {
    f.changed = true;
    fail(f, "convert it", platform::io_error());
    drop_kept();
    return;
  }
  if (int e = cut_file(f.fd, f.before.size, false); e != 0) {
    fail(f, "write", e, true);
    drop_kept();
    return;
  }
  const char* what = "write";
  int err = copy_contents(result_fd, f.fd);
  if (err == 0 && !touch)
    keep_times(f.fd, f.before);
  if (err == 0)
    err = sync_file_data(f.fd);
  if (err == 0) {
    err = compare_contents(result_fd, f.fd);
    what = err == platform::io_error() ? "read back what was written to"
                                       : "read back";
  }
  if (err == 0) {
    drop_kept();
    return;
  }
  fail(f, what, err, true);
  if (platform::cut_to_empty(f.fd) == 0 && rebuild(f.fd) == 0 &&
      sync_file_data(f.fd) == 0) {
    keep_times(f.fd, f.before);
    drop_kept();
    return;
  }
  (void)platform::cut_to_empty(f.fd);  // as restore does
  f.restored = false;
  f.kept = kept;
}

int write_copy(const std::string& path, std::string_view bytes,
               const platform::FileState& before, bool touch,
               std::string* what) {
  return write_copy(
      path, [bytes](int fd) { return write_all_at(fd, bytes); }, before, touch,
      what);
}

int write_copy(const std::string& path, const std::function<int(int)>& fill,
               const platform::FileState& before, bool touch,
               std::string* what) {
  for (std::size_t slash = path.find_first_of(platform::path_separators,
                                              platform::root_length(path));
       slash != std::string::npos;
       slash = path.find_first_of(platform::path_separators, slash + 1)) {
    const std::string dir = path.substr(0, slash);
    if (int err = platform::make_directory(dir.c_str()); err != 0) {
      *what = "create the directory " + dir;
      return err;
    }
  }
  // A copy tree that holds the source itself (-o naming the tree it
  // copies) would put the copy in place of the original.
  platform::FileState there;
  if (platform::file_state_of_name(path.c_str(), true, &there) == 0 &&
      there.device == before.device && there.inode == before.inode) {
    *what = "write a copy over the original";
    return platform::exists_error();
  }
  std::string temporary = path + ".qirvaXXXXXX";
  int fd = -1;
  if (int err = platform::create_unique_file(temporary.data(), &fd); err != 0) {
    *what = "create";
    return err;
  }
  // The copy is owned by the one who runs: it takes the permissions of its
  // original, but no set-user-ID or set-group-ID bit, which would give the
  // original's rights to another owner.
  int err = fill(fd);
  if (err == 0)
    err = platform::set_mode(fd, before.mode & 01777);
  if (err == 0 && !touch)
    err = keep_times(fd, before);
  if (int closed = platform::close_file(fd); closed != 0 && err == 0)
    err = closed;
  if (err == 0)
    err = platform::rename_file(temporary.c_str(), path.c_str());
  if (err != 0) {
    platform::remove_file(temporary.c_str());
    *what = "write";
  }
  return err;
}

}  // namespace qirva::archive

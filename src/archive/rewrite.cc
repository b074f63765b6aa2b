// The conversion mode runs on POSIX systems only; on Windows, windows.cc
// says so instead.
#ifndef _WIN32

#include "archive/rewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "archive/io.h"
#include "archive/journal.h"
#include "archive/pieces.h"
#include "console/output.h"
#include "inplace/intermediate.h"
#include "inplace/source_lock.h"
#include "registry/registry.h"

namespace qirva::archive {

namespace {

// Whether the file holds exactly data: 0 when it does, EIO when it holds
// other bytes, or the errno of the read.
int holds(int fd, std::string_view data) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return errno;
  if (static_cast<std::size_t>(st.st_size) != data.size())
    return EIO;
  char buffer[1 << 16];
  std::size_t done = 0;
  while (done < data.size()) {
    const std::size_t want = std::min(sizeof buffer, data.size() - done);
    const ssize_t got = pread(fd, buffer, want, static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (got == 0 || std::memcmp(buffer, data.data() + done,
                                static_cast<std::size_t>(got)) != 0)
      return EIO;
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

int keep_times(int fd, const struct stat& before) {
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  return futimens(fd, times) == 0 ? 0 : errno;
}

// Waits until everything written to the file system fd is on is on the
// disk. A file system that cannot sync is taken as synced.
int sync_file_system(int fd) {
  if (syncfs(fd) == 0)
    return 0;
  return errno == EINVAL || errno == ENOTSUP ? 0 : errno;
}

// The same for the file system of the current directory, where the texts
// are kept.
int sync_current_directory() {
  const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0)
    return errno;
  const int err = sync_file_system(dir);
  close(dir);
  return err;
}

bool changed_since(const Replacement& f) {
  struct stat now;
  return fstat(f.fd, &now) != 0 || now.st_size != f.before.st_size ||
         now.st_mtim.tv_sec != f.before.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != f.before.st_mtim.tv_nsec;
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
  if (ftruncate(f.fd, 0) == 0 && write_all_at(f.fd, f.original) == 0 &&
      sync_file_data(f.fd) == 0 && holds(f.fd, f.original) == 0) {
    keep_times(f.fd, f.before);
    return;
  }
  // The file holds part of its old bytes: it is emptied, so that the next
  // run, which finds a file cut short of its new bytes, finishes it from
  // the kept text.
  (void)ftruncate(f.fd, 0);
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
    if (close(fd) != 0 && err == 0)
      err = errno;
    if (err == 0)
      err = write_note(kept[i], f.name, f.before, recovery);
    if (err != 0) {
      fail(f, "write the text into the current directory", err);
      unlink(name);
      kept[i].clear();
      continue;
    }
    any_kept = static_cast<int>(i);
  }
  if (any_kept < 0)
    return;
  // All of them onto the disk at once, names and notes included.
  if (int err = sync_current_directory(); err != 0) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      fail(files[i], "write the text into the current directory", err);
      if (!kept[i].empty()) {
        remove_note(kept[i]);
        unlink(kept[i].c_str());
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
      fail(f, "convert it", EAGAIN);
      continue;
    }
    if (int e = cut_file(f.fd, f.before.st_size, false); e != 0) {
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
  }

  // All of them onto the disk at once, each file system once; where that
  // fails, each file on its own, so that only those that fail are undone.
  std::vector<dev_t> synced;
  std::vector<dev_t> failed;
  for (const Replacement& f : files) {
    if (f.err != 0 || std::find(synced.begin(), synced.end(),
                                f.before.st_dev) != synced.end())
      continue;
    synced.push_back(f.before.st_dev);
    if (sync_file_system(f.fd) != 0)
      failed.push_back(f.before.st_dev);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    Replacement& f = files[i];
    if (f.err != 0)
      continue;
    int e = 0;
    if (std::find(failed.begin(), failed.end(), f.before.st_dev) !=
        failed.end())
      e = sync_file_data(f.fd);
    const char* what = "write";
    if (e == 0) {
      e = holds(f.fd, f.result);
      what = e == EIO ? "read back what was written to" : "read back";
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
    unlink(kept[i].c_str());
  }
}

void rewrite_big_in_place(Replacement& f, int result_fd,
                          const std::string& kept,
                          const std::function<int(int)>& rebuild,
                          const char* recovery, bool touch) {
  auto drop_kept = [&kept] {
    remove_note(kept);
    unlink(kept.c_str());
  };
  if (int err = write_note(kept, f.name, f.before, recovery); err != 0) {
    fail(f, "write the text into the current directory", err);
    drop_kept();
    return;
  }
  if (int err = sync_current_directory(); err != 0) {
    fail(f, "write the text into the current directory", err);
    drop_kept();
    return;
  }
  if (changed_since(f)) {
    f.changed = true;
    fail(f, "convert it", EAGAIN);
    drop_kept();
    return;
  }
  if (int e = cut_file(f.fd, f.before.st_size, false); e != 0) {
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
    what = err == EIO ? "read back what was written to" : "read back";
  }
  if (err == 0) {
    drop_kept();
    return;
  }
  fail(f, what, err, true);
  if (ftruncate(f.fd, 0) == 0 && rebuild(f.fd) == 0 &&
      sync_file_data(f.fd) == 0) {
    keep_times(f.fd, f.before);
    drop_kept();
    return;
  }
  (void)ftruncate(f.fd, 0);  // as restore does
  f.restored = false;
  f.kept = kept;
}

int write_copy(const std::string& path, std::string_view bytes,
               const struct stat& before, bool touch, std::string* what) {
  return write_copy(
      path, [bytes](int fd) { return write_all_at(fd, bytes); }, before, touch,
      what);
}

int write_copy(const std::string& path, const std::function<int(int)>& fill,
               const struct stat& before, bool touch, std::string* what) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
      *what = "create the directory " + dir;
      return errno;
    }
  }
  // A copy tree that holds the source itself (-o naming the tree it
  // copies) would put the copy in place of the original.
  struct stat there;
  if (stat(path.c_str(), &there) == 0 && there.st_dev == before.st_dev &&
      there.st_ino == before.st_ino) {
    *what = "write a copy over the original";
    return EEXIST;
  }
  std::string temporary = path + ".qirvaXXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    *what = "create";
    return errno;
  }
  // The copy is owned by the one who runs: it takes the permissions of its
  // original, but no set-user-ID or set-group-ID bit, which would give the
  // original's rights to another owner.
  int err = fill(fd);
  if (err == 0 && fchmod(fd, before.st_mode & 01777) != 0)
    err = errno;
  if (err == 0 && !touch)
    err = keep_times(fd, before);
  if (close(fd) != 0 && err == 0)
    err = errno;
  if (err == 0 && rename(temporary.c_str(), path.c_str()) != 0)
    err = errno;
  if (err != 0) {
    unlink(temporary.c_str());
    *what = "write";
  }
  return err;
}

}  // namespace qirva::archive

#endif  // _WIN32

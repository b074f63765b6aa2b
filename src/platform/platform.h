#ifndef QIRVA_PLATFORM_PLATFORM_H_
#define QIRVA_PLATFORM_PLATFORM_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The few calls of the operating system that the programs make, behind one
// interface with an implementation for POSIX systems (posix.cc) and one for
// Windows (windows.cc). No other file of src/ includes a system header.
//
// Files are reached through small int descriptors: the POSIX ones, or on
// Windows those of the C runtime, each on a handle this layer opened.
// Names are UTF-8 (on Windows, WTF-8, so that a name from the command line
// that is not valid UTF-16 still opens). An error is an int: errno on POSIX,
// the system's error code on Windows; error_text gives its reason text.
// Every call that can be interrupted by a signal is made again.
namespace qirva::platform {

inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// The error of the last call that failed.
int last_error();
// The system's text for an error, as a message gives it after "NAME: ".
std::string error_text(int err);
// Whether err is a full file system or a used-up quota.
bool is_out_of_space(int err);
// The error a failed allocation stands for.
int out_of_memory_error();

// Opens an existing file for reading. Returns its descriptor, or -1.
int open_for_reading(const char* name);
// Opens a file for writing, creating it if it does not exist (for everyone
// to read and write, less the process's mask), without cutting it.
// Returns its descriptor, or -1.
int open_for_writing(const char* name);
// Returns 0, or the error of the close.
int close_file(int fd);

// Reads up to size bytes. Returns how many (more than 0), 0 at the end of
// the input, or -1 with the error in *err. A descriptor the caller left
// non-blocking is waited for: having no data yet is no failure.
std::ptrdiff_t read_some(int fd, void* data, std::size_t size, int* err);
// Writes up to size bytes, waiting as read_some does. Returns how many
// (more than 0), or -1 with the error in *err.
std::ptrdiff_t write_some(int fd, const void* data, std::size_t size, int* err);
// One read, made again only after an interruption (a descriptor left
// non-blocking fails with its error), at the file's offset or, for
// read_once_at, at offset without moving it. Returns the count, 0 at the
// end, or -1 with the error in *err.
std::ptrdiff_t read_once(int fd, void* data, std::size_t size, int* err);
std::ptrdiff_t read_once_at(int fd, void* data, std::size_t size,
                            std::int64_t offset, int* err);
// Whether err is an interrupted call.
bool is_interrupted(int err);
// Reads up to size bytes at offset into *out, without moving the file's
// offset: fewer only where the file ends (or was cut short meanwhile).
// Returns 0, or the error of the failed read.
inline int read_at(int fd, std::int64_t offset, std::size_t size,
                   std::string* out) {
  out->resize(size);
  std::size_t done = 0;
  while (done < size) {
    int err = 0;
    const std::ptrdiff_t got =
        read_once_at(fd, out->data() + done, size - done,
                     offset + static_cast<std::int64_t>(done), &err);
    if (got < 0)
      return err;
    if (got == 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  out->resize(done);
  return 0;
}
// Writes all of a text meant for a person: on a Windows console as UTF-16,
// so that names read right; elsewhere the bytes as they are. Returns 0, or
// the error of the failed write.
int write_text(int fd, const char* data, std::size_t size);
// Formats a message on standard error, as vfprintf does.
void print_error(const char* format, std::va_list args);

// Makes the file's data durable (fdatasync, FlushFileBuffers); a file that
// cannot be synced counts as synced. Returns 0, or the error.
int sync_data(int fd);
// Makes the names in the current directory durable, where the system lets a
// program ask for that. Returns 0, or the error.
int sync_current_directory();
// Sets the file's offset back to its start. Returns 0, or the error.
int rewind_file(int fd);
// Cuts the file to length 0. Returns 0, or the error.
int cut_to_empty(int fd);

// What a regular file is: its identity, so that one file under two names is
// recognised, and its size.
struct FileId {
  bool regular = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
};
// The file open on fd, or one that is not regular when it is none.
FileId file_id(int fd);
// The named file, or one that is not regular when it is none.
FileId file_id_of_name(const char* name);

// The letters of the template of a unique file: six of them end it.
inline constexpr char unique_letters[] = "XXXXXX";
// Creates a new file exclusively, for reading and writing by its owner,
// under templ (a name in the current directory, or a path) with its last
// six "X" replaced (templ is changed in place). Returns 0 with the descriptor
// in *fd, or the error.
int create_unique_file(char* templ, int* fd);
// Removes the named file. Safe in the termination hook.
int remove_file(const char* name);
// The current directory, ending in path_separator; empty when it is not
// known.
std::string current_directory();
inline constexpr char path_separator =
#ifdef _WIN32
    '\\';
#else
    '/';
#endif

// A second descriptor of the same open file, above the standard ones, or -1.
int duplicate(int fd);
// An advisory lock on a whole file, shared or exclusive, that lasts until the
// descriptor is closed; taking it again changes its kind. try_lock returns
// 0, or the error (is_lock_busy when another holds it); wait_for_lock waits
// until it is free. Windows locks a byte far past any data, so that the
// lock keeps a second run away without barring the run's own reads and
// writes.
int try_lock(int fd, bool exclusive);
bool is_lock_busy(int err);
void wait_for_lock(int fd, bool exclusive);
// Whether a descriptor other than skip and also_skip is open on the file, as
// one handed down by the caller is (POSIX only; false elsewhere).
bool other_descriptor_on(const FileId& file, int skip, int also_skip);

// Keeps every file a program opens after this call off descriptors 0, 1 and
// 2 (POSIX: a closed one is taken by /dev/null, opened the wrong way round,
// so that using it fails as it would have).
void reserve_standard_descriptors();

// The hook of termination: on POSIX every signal whose default action ends
// the process, except those of a fault of the program itself; on Windows
// Ctrl-C, Ctrl-Break and the closing of the console, logoff or shutdown.
// The hook runs once, then the process ends as that event ends it (POSIX:
// by the same signal). Signals ignored when the program started stay
// ignored. The hook may call only remove_file and write_error_now. Safe to
// install more than once.
void install_termination_hook(void (*hook)());
// Writes on standard error from the termination hook, in one write.
void write_error_now(const char* data, std::size_t size);

// Room for the events that block_termination holds back.
struct HeldEvents {
  alignas(16) unsigned char saved[128];
};
// Holds back the events of the hook until restore_termination; blocks nest,
// and events held back before stay held back.
void block_termination(HeldEvents* held);
void restore_termination(const HeldEvents& held);

// Errors the programs name themselves: a file that does not hold what was
// written to it, or ended early (EIO); a name that exists already (EEXIST);
// data that is not what it must be (EINVAL); a file not the user's own
// (EPERM).
int io_error();
int exists_error();
int invalid_error();
int denied_error();
// Whether an open for writing was refused by the file's rights, a file
// system mounted read-only, or a program running from the file (Windows:
// a file another program holds without sharing it).
bool is_write_refused(int err);

// Opens an existing file without following a symbolic link in place of its
// last part, for reading or for reading and writing. Returns 0 with the
// descriptor in *fd, or the error (a link: POSIX ELOOP; on Windows any
// reparse point, refused as a link).
int open_unfollowed(const char* name, bool write, int* fd);
// The same for a file to convert: never a terminal to control, and
// without setting its access time where the system lets the caller
// (O_NOATIME, tried first). On Windows a read-only file asked for writing
// opens for reading: its state then says read-only, as a run with the
// rights to write any file finds it on POSIX.
int open_to_convert(const char* name, bool write, int* fd);
// Creates a new file exclusively, for its owner to read and write. Returns
// 0 with the descriptor in *fd, or the error.
int create_new_file(const char* name, int* fd);
// A file of its own in the current directory, gone when it is closed (an
// unnamed file where the file system makes one). Returns 0 with the
// descriptor in *fd, or the error.
int create_unnamed_file(int* fd);
// Creates a directory, for everyone less the process's mask; a name that
// exists already counts as made. Returns 0, or the error.
int make_directory(const char* name);
// Gives the file at from the name to, in place of any file of that name.
// Returns 0, or the error.
int rename_file(const char* from, const char* to);

// Writes up to size bytes at offset without moving the file's offset, made
// again only after an interruption. Returns the count, or -1 with the
// error in *err.
std::ptrdiff_t write_once_at(int fd, const void* data, std::size_t size,
                             std::int64_t offset, int* err);

// A time of a file: seconds since 1970 and nanoseconds in them (on
// Windows, in steps of 100).
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};
bool operator==(const FileTime& a, const FileTime& b);

// What a file is, as a run looks at it before and after it reads it.
struct FileState {
  enum Kind {
    regular,
    directory,
    link,  // a symbolic link; on Windows, any reparse point
    other,
  };
  Kind kind = other;
  // The identity: one file under two names (a hard link) has one.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  FileTime access;
  FileTime modification;
  // The permission bits (Windows: 0444 for a read-only file, else 0666),
  // with set-user-ID, set-group-ID and sticky.
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;  // the user ID; 0 on Windows
};
// The state of the file open on fd. Returns 0, or the error.
int file_state(int fd, FileState* state);
// The state of the named file (stat), or with follow unset of a symbolic
// link itself (lstat). Returns 0, or the error.
int file_state_of_name(const char* name, bool follow, FileState* state);
// Whether the file is the run's user's own: the owner is the effective user
// ID. Windows treats every file it could open as the user's own: a file's
// owner there is a security ID that is often a group's (the files an
// administrator makes belong to the Administrators), and who may leave a
// file in a directory is what the directory's access rights say, which the
// open already went through.
bool owned_by_user(const FileState& state);
// Sets the file's times: its access time too unless access is null.
// Returns 0, or the error.
int set_times(int fd, const FileTime* access, const FileTime& modification);
// Sets the file's permission bits (Windows: the read-only attribute when no
// write bit is set). Returns 0, or the error.
int set_mode(int fd, std::uint32_t mode);

// The names in a directory but "." and "..", in the order the system
// gives them. Returns 0, or the error of opening it.
int read_directory(const char* name, std::vector<std::string>* names);
// Whether a path starts from a root (on Windows also from a drive, as
// "C:" does) rather than from the current directory.
bool is_absolute_path(const std::string& path);
// The characters that end a part of a path: '/', and on Windows '\\'.
inline constexpr char path_separators[] =
#ifdef _WIN32
    "/\\";
#else
    "/";
#endif
// The length of the start of a path in which no directory is made: its
// first character (a root, or the first letter of a name), and on Windows
// a drive with its separator ("C:\\").
std::size_t root_length(const std::string& path);

// Whether a file system is made durable whole: POSIX syncs the file system
// of a file (syncfs); Windows cannot, and makes each file durable on its
// own as it is written (FlushFileBuffers, which sync_file_alone calls).
inline constexpr bool syncs_file_system =
#ifdef _WIN32
    false;
#else
    true;
#endif
// Makes everything written to the file system of fd durable (Windows:
// nothing left to do, see syncs_file_system). Returns 0, or the error; a
// file system that cannot sync counts as synced.
int sync_file_system(int fd);
// The same for the file system of the current directory.
int sync_current_file_system();
// Where the file system is not synced whole, makes the file's data durable
// now (FlushFileBuffers); on POSIX nothing, as sync_file_system comes later.
// Returns 0, or the error.
int sync_file_alone(int fd);

// Whether fd is a terminal that takes the control sequences of a VT100
// (POSIX: isatty; Windows: a console, set here to take them).
bool prepare_terminal(int fd);
// Seconds on a clock that only goes forward.
double monotonic_seconds();
// The processors the run may use, or 0 when that is not known.
long processors();

// Whether an event of the hook came while block_termination held it back
// (POSIX: a pending signal that would end the process).
bool termination_pending();

// Workers: copies of the process (fork) that each send what they make
// through a pipe. Windows has no fork, and the converters keep their state
// in globals (the registry's), so threads could not share them: there a run
// does all its work in its one process, and start_worker fails.
inline constexpr bool has_workers =
#ifdef _WIN32
    false;
#else
    true;
#endif
// Starts a worker that closes the descriptors of close_in_worker, runs
// work with the writing end of a pipe, and ends with the status work
// returns. Returns the worker's ID with the reading end in *from, or -1.
long start_worker(const std::function<int(int)>& work,
                  const std::vector<int>& close_in_worker, int* from);
// Asks a worker to end (SIGTERM), and waits until it has ended.
void stop_worker(long worker);
void wait_for_worker(long worker);
// Whether fd has something to read, or has ended, within the time given.
bool wait_readable(int fd, int milliseconds);

#ifdef _WIN32
// Runs a program's main on Windows' wide command line, each argument as
// WTF-8, after setting the standard streams to binary.
int run_wide_main(int argc, wchar_t** argv, int (*real_main)(int, char**));
#endif

}  // namespace qirva::platform

#endif  // QIRVA_PLATFORM_PLATFORM_H_

#ifndef QIRVA_PLATFORM_PLATFORM_H_
#define QIRVA_PLATFORM_PLATFORM_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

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
// Creates a new file exclusively, for reading and writing by its owner, in
// the current directory under templ with its last six "X" replaced (templ
// is changed in place). Returns 0 with the descriptor in *fd, or the error.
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

#ifdef _WIN32
// Runs a program's main on Windows' wide command line, each argument as
// WTF-8, after setting the standard streams to binary.
int run_wide_main(int argc, wchar_t** argv, int (*real_main)(int, char**));
#endif

}  // namespace qirva::platform

#endif  // QIRVA_PLATFORM_PLATFORM_H_

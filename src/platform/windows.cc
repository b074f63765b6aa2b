// The platform on Windows: the wide calls of the Win32 API on handles, each
// held by a descriptor of the C runtime so that the layers above see the
// same ints as on POSIX. Names arrive as WTF-8 and go to the system as
// UTF-16. Every file is opened with all three sharing modes, so that a file
// can be removed while it is open, as on POSIX, and an in-place run can
// open its source for writing while it holds it locked.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qirva::platform {

namespace {

constexpr DWORD share_all =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// WTF-8 to UTF-16: UTF-8, where the three-byte forms of U+D800..U+DFFF stand
// for lone surrogates. A byte that starts no form becomes U+FFFD.
std::wstring wide(const char* text) {
  std::wstring out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    unsigned c = *p;
    int more = c >= 0b11110000   ? 3
               : c >= 0b11100000 ? 2
               : c >= 0b11000000 ? 1
                                 : 0;
    if (c >= 0x80 && more == 0) {
      out += static_cast<wchar_t>(0xFFFD);
      ++p;
      continue;
    }
    std::uint32_t code = more == 0 ? c : c & (0x3Fu >> more);
    int i = 1;
    for (; i <= more && (p[i] & 0b11000000) == 0b10000000; ++i)
      code = code << 6 | (p[i] & 0b00111111u);
    if (i <= more) {
      out += static_cast<wchar_t>(0xFFFD);
      p += i;
      continue;
    }
    p += more + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (code >> 10));
      out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<wchar_t>(code);
    }
  }
  return out;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0b11000000 | code >> 6);
    out += static_cast<char>(0b10000000 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0b11100000 | code >> 12);
    out += static_cast<char>(0b10000000 | (code >> 6 & 0x3F));
    out += static_cast<char>(0b10000000 | (code & 0x3F));
  } else {
    out += static_cast<char>(0b11110000 | code >> 18);
    out += static_cast<char>(0b10000000 | (code >> 12 & 0x3F));
    out += static_cast<char>(0b10000000 | (code >> 6 & 0x3F));
    out += static_cast<char>(0b10000000 | (code & 0x3F));
  }
}

// UTF-16 to WTF-8: a pair of surrogates is one character, a lone one keeps
// its three-byte form.
std::string narrow(const wchar_t* text, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t code = static_cast<std::uint16_t>(text[i]);
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < length) {
      const std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    append_utf8(out, code);
  }
  return out;
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// A descriptor for a handle just opened, or -1 (with the handle closed).
int descriptor_of(HANDLE h, int flags) {
  if (h == INVALID_HANDLE_VALUE)
    return -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h),
                                 flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    CloseHandle(h);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  }
  return fd;
}

// Drops what lock() remembers of a descriptor that is closed.
void forget_lock(int fd);

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

int last_error() {
  return static_cast<int>(GetLastError());
}

std::string error_text(int err) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(err), 0, reinterpret_cast<LPWSTR>(&text), 0,
      nullptr);
  std::string out;
  if (length > 0 && text != nullptr)
    out = narrow(text, length);
  if (text != nullptr)
    LocalFree(text);
  // The system ends its texts with a full stop and a line end; a message
  // ends the line itself.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' ||
                          out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  if (out.empty())
    out = "Error " + std::to_string(err);
  return out;
}

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack.
constexpr int disk_quota_exceeded = 1295;

bool is_out_of_space(int err) {
  return err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL ||
         err == disk_quota_exceeded;
}

int out_of_memory_error() {
  return ERROR_NOT_ENOUGH_MEMORY;
}

// A directory opens too, as on POSIX, and fails at its first read.
int open_for_reading(const char* name) {
  return descriptor_of(
      CreateFileW(wide(name).c_str(), GENERIC_READ, share_all, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
      _O_RDONLY);
}

int open_for_writing(const char* name) {
  return descriptor_of(
      CreateFileW(wide(name).c_str(), GENERIC_WRITE, share_all, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
      _O_WRONLY);
}

int close_file(int fd) {
  forget_lock(fd);
  if (_close(fd) == 0)
    return 0;
  return ERROR_INVALID_HANDLE;
}

std::ptrdiff_t read_some(int fd, void* data, std::size_t size, int* err) {
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (ReadFile(handle_of(fd), data, want, &got, nullptr) != 0)
    return got;
  const DWORD e = GetLastError();
  // The end of a pipe whose writer is gone, and of a file read past its end.
  if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF)
    return 0;
  *err = static_cast<int>(e);
  return -1;
}

std::ptrdiff_t read_once(int fd, void* data, std::size_t size, int* err) {
  return read_some(fd, data, size, err);
}

namespace {

// Makes one call of ReadFile or WriteFile (transfer, given the handle and
// where) at offset. Those move the file's offset; it is put back, so that
// the call leaves it as pread and pwrite do. Returns what the call
// returned, with its error in *e.
template <typename Transfer>
BOOL transfer_at(int fd, std::int64_t offset, Transfer transfer, DWORD* e) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  LARGE_INTEGER here{};
  LARGE_INTEGER none{};
  const HANDLE h = handle_of(fd);
  SetFilePointerEx(h, none, &here, FILE_CURRENT);
  const BOOL done = transfer(h, &at);
  *e = GetLastError();
  SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
  return done;
}

}  // namespace

std::ptrdiff_t read_once_at(int fd, void* data, std::size_t size,
                            std::int64_t offset, int* err) {
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  DWORD e = 0;
  const BOOL read = transfer_at(
      fd, offset,
      [&](HANDLE h, OVERLAPPED* at) {
        return ReadFile(h, data, want, &got, at);
      },
      &e);
  if (read != 0 || e == ERROR_HANDLE_EOF)
    return read != 0 ? got : 0;
  *err = static_cast<int>(e);
  return -1;
}

bool is_interrupted(int) {
  return false;
}

std::ptrdiff_t write_some(int fd, const void* data, std::size_t size,
                          int* err) {
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD put = 0;
  if (WriteFile(handle_of(fd), data, want, &put, nullptr) != 0 && put > 0)
    return put;
  *err = put == 0 && GetLastError() == ERROR_SUCCESS
             ? ERROR_WRITE_FAULT
             : static_cast<int>(GetLastError());
  return -1;
}

int write_text(int fd, const char* data, std::size_t size) {
  const HANDLE h = handle_of(fd);
  if (is_console(h)) {
    const std::string text(data, size);
    const std::wstring shown = wide(text.c_str());
    DWORD put = 0;
    for (std::size_t done = 0; done < shown.size(); done += put) {
      if (WriteConsoleW(h, shown.data() + done,
                        static_cast<DWORD>(shown.size() - done), &put,
                        nullptr) == 0 ||
          put == 0)
        return static_cast<int>(GetLastError());
    }
    return 0;
  }
  while (size > 0) {
    int err = 0;
    const std::ptrdiff_t put = write_some(fd, data, size, &err);
    if (put < 0)
      return err;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

void print_error(const char* format, std::va_list args) {
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  if (length > 0) {
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    write_text(standard_error, text.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
}

int sync_data(int fd) {
  if (FlushFileBuffers(handle_of(fd)) != 0)
    return 0;
  const DWORD e = GetLastError();
  // A console or a pipe has nothing to flush to disk.
  if (e == ERROR_INVALID_HANDLE || e == ERROR_INVALID_FUNCTION)
    return 0;
  return static_cast<int>(e);
}

// NTFS keeps its names in its log; a program cannot flush a directory.
int sync_current_directory() {
  return 0;
}

int rewind_file(int fd) {
  LARGE_INTEGER start{};
  return SetFilePointerEx(handle_of(fd), start, nullptr, FILE_BEGIN) != 0
             ? 0
             : last_error();
}

int cut_to_empty(int fd) {
  const HANDLE h = handle_of(fd);
  LARGE_INTEGER start{};
  if (SetFilePointerEx(h, start, nullptr, FILE_BEGIN) == 0 ||
      SetEndOfFile(h) == 0)
    return last_error();
  return 0;
}

namespace {

FileId id_of_handle(HANDLE h) {
  FileId id;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK ||
      GetFileInformationByHandle(h, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return id;
  id.regular = true;
  id.device = info.dwVolumeSerialNumber;
  id.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 |
             info.nFileIndexLow;
  id.size = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
  return id;
}

}  // namespace

FileId file_id(int fd) {
  return id_of_handle(handle_of(fd));
}

FileId file_id_of_name(const char* name) {
  const HANDLE h =
      CreateFileW(wide(name).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return {};
  const FileId id = id_of_handle(h);
  CloseHandle(h);
  return id;
}

namespace {

// create_unique_file, with the attributes and flags of the new file.
int create_unique(char* templ, DWORD flags, int* fd) {
  static constexpr char letters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name(templ);
  const std::size_t at = name.size() - (sizeof unique_letters - 1);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  std::uint64_t seed =
      static_cast<std::uint64_t>(now.QuadPart) ^
      (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
  DWORD last = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    for (std::size_t i = at; i < name.size(); ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      name[i] = letters[(seed >> 33) % (sizeof letters - 1)];
    }
    const HANDLE h =
        CreateFileW(wide(name.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE,
                    share_all, nullptr, CREATE_NEW, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // A name that another run removed while it still had the file open
      // is refused until that run closes it, as a name in use.
      last = GetLastError();
      if (last == ERROR_FILE_EXISTS || last == ERROR_ALREADY_EXISTS ||
          last == ERROR_ACCESS_DENIED)
        continue;
      return static_cast<int>(last);
    }
    *fd = descriptor_of(h, _O_RDWR);
    if (*fd < 0) {
      DeleteFileW(wide(name.c_str()).c_str());
      return last_error();
    }
    name.copy(templ, name.size());
    return 0;
  }
  return static_cast<int>(last);
}

}  // namespace

int create_unique_file(char* templ, int* fd) {
  return create_unique(templ, FILE_ATTRIBUTE_NORMAL, fd);
}

int io_error() {
  return ERROR_IO_DEVICE;
}

int exists_error() {
  return ERROR_ALREADY_EXISTS;
}

int invalid_error() {
  return ERROR_INVALID_DATA;
}

int denied_error() {
  return ERROR_ACCESS_DENIED;
}

bool is_write_refused(int err) {
  return err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT ||
         err == ERROR_SHARING_VIOLATION;
}

namespace {

// Opens a file as open_unfollowed does, with the access asked for.
int open_unfollowed_for(const char* name, DWORD access, int flags, int* fd) {
  const HANDLE h = CreateFileW(
      wide(name).c_str(), access, share_all, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return last_error();
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) == FILE_TYPE_DISK &&
      GetFileInformationByHandle(h, &info) != 0 &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link, or another reparse point: what it stands for is not opened.
    CloseHandle(h);
    return ERROR_CANT_RESOLVE_FILENAME;
  }
  *fd = descriptor_of(h, flags);
  return *fd < 0 ? last_error() : 0;
}

}  // namespace

int open_unfollowed(const char* name, bool write, int* fd) {
  return open_unfollowed_for(
      name, write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
      write ? _O_RDWR : _O_RDONLY, fd);
}

int open_to_convert(const char* name, bool write, int* fd) {
  const int err = open_unfollowed(name, write, fd);
  if (err != ERROR_ACCESS_DENIED || !write)
    return err;
  const DWORD attributes = GetFileAttributesW(wide(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0)
    return err;
  return open_unfollowed(name, false, fd) == 0 ? 0 : err;
}

int create_new_file(const char* name, int* fd) {
  *fd = descriptor_of(
      CreateFileW(wide(name).c_str(), GENERIC_WRITE, share_all, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
      _O_WRONLY);
  return *fd < 0 ? last_error() : 0;
}

int create_unnamed_file(int* fd) {
  char name[] = "qirva-result-XXXXXX";
  return create_unique(
      name, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, fd);
}

int make_directory(const char* name) {
  if (CreateDirectoryW(wide(name).c_str(), nullptr) != 0)
    return 0;
  const int err = last_error();
  return err == ERROR_ALREADY_EXISTS ? 0 : err;
}

int rename_file(const char* from, const char* to) {
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0
             ? 0
             : last_error();
}

std::ptrdiff_t write_once_at(int fd, const void* data, std::size_t size,
                             std::int64_t offset, int* err) {
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD put = 0;
  DWORD e = 0;
  const BOOL written = transfer_at(
      fd, offset,
      [&](HANDLE h, OVERLAPPED* at) {
        return WriteFile(h, data, want, &put, at);
      },
      &e);
  if (written != 0)
    return put;
  *err = static_cast<int>(e);
  return -1;
}

bool operator==(const FileTime& a, const FileTime& b) {
  return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

namespace {

// FILETIME counts steps of 100 ns from 1601.
constexpr std::int64_t steps_to_1970 = 116444736000000000;
constexpr std::int64_t steps_a_second = 10000000;

FileTime time_of(const FILETIME& ft) {
  const std::int64_t steps =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(ft.dwHighDateTime)
                                    << 32 |
                                ft.dwLowDateTime) -
      steps_to_1970;
  std::int64_t seconds = steps / steps_a_second;
  std::int64_t rest = steps % steps_a_second;
  if (rest < 0) {
    --seconds;
    rest += steps_a_second;
  }
  return {seconds, rest * 100};
}

FILETIME filetime_of(const FileTime& t) {
  const auto steps = static_cast<std::uint64_t>(
      t.seconds * steps_a_second + t.nanoseconds / 100 + steps_to_1970);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(steps);
  ft.dwHighDateTime = static_cast<DWORD>(steps >> 32);
  return ft;
}

int state_of_handle(HANDLE h, FileState* state) {
  *state = FileState{};
  const DWORD type = GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    // A console, a pipe or a device such as NUL.
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
      return last_error();
    state->mode = 0666;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info) == 0)
    return last_error();
  const DWORD a = info.dwFileAttributes;
  state->kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileState::link
                : (a & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FileState::directory
                                                        : FileState::regular;
  state->device = info.dwVolumeSerialNumber;
  state->inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 |
                 info.nFileIndexLow;
  state->size = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
  state->access = time_of(info.ftLastAccessTime);
  state->modification = time_of(info.ftLastWriteTime);
  state->mode = (a & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  return 0;
}

}  // namespace

int file_state(int fd, FileState* state) {
  return state_of_handle(handle_of(fd), state);
}

int file_state_of_name(const char* name, bool follow, FileState* state) {
  const HANDLE h = CreateFileW(
      wide(name).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
      OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return last_error();
  const int err = state_of_handle(h, state);
  CloseHandle(h);
  return err;
}

bool owned_by_user(const FileState&) {
  return true;
}

int set_times(int fd, const FileTime* access, const FileTime& modification) {
  const FILETIME written = filetime_of(modification);
  FILETIME read{};
  if (access != nullptr)
    read = filetime_of(*access);
  return SetFileTime(handle_of(fd), nullptr,
                     access != nullptr ? &read : nullptr, &written) != 0
             ? 0
             : last_error();
}

int set_mode(int fd, std::uint32_t mode) {
  const HANDLE h = handle_of(fd);
  FILE_BASIC_INFO info{};
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) == 0)
    return last_error();
  // Times of 0 stay as they are.
  const DWORD kept =
      info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  FILE_BASIC_INFO change{};
  change.FileAttributes =
      (mode & 0222) == 0 ? kept | FILE_ATTRIBUTE_READONLY : kept;
  if (change.FileAttributes == 0)
    change.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change) !=
                 0
             ? 0
             : last_error();
}

int read_directory(const char* name, std::vector<std::string>* names) {
  std::wstring pattern = wide(name);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                    FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    // The root of a drive has neither "." nor "..": when empty, it has no
    // name to find.
    const int err = last_error();
    return err == ERROR_FILE_NOT_FOUND ? 0 : err;
  }
  do {
    const std::string n = narrow(found.cFileName, std::wcslen(found.cFileName));
    if (n != "." && n != "..")
      names->push_back(n);
  } while (FindNextFileW(h, &found) != 0);
  FindClose(h);
  return 0;
}

bool is_absolute_path(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
         (path.size() >= 2 && path[1] == ':');
}

std::size_t root_length(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':')
    return path.size() >= 3 && (path[2] == '/' || path[2] == '\\') ? 3 : 2;
  return path.empty() ? 0 : 1;
}

// NTFS cannot be synced whole: each file was flushed on its own as it was
// written (sync_file_alone), and the names are in the file system's log.
int sync_file_system(int) {
  return 0;
}

int sync_current_file_system() {
  return 0;
}

int sync_file_alone(int fd) {
  return sync_data(fd);
}

bool prepare_terminal(int fd) {
  const HANDLE h = handle_of(fd);
  DWORD mode = 0;
  return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode) != 0 &&
         SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

double monotonic_seconds() {
  LARGE_INTEGER now;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

long processors() {
  return static_cast<long>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

long start_worker(const std::function<int(int)>&, const std::vector<int>&,
                  int*) {
  return -1;
}

void stop_worker(long) {}

void wait_for_worker(long) {}

bool wait_readable(int, int) {
  return true;
}

int remove_file(const char* name) {
  return DeleteFileW(wide(name).c_str()) != 0 ? 0 : last_error();
}

std::string current_directory() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0)
    return {};
  std::wstring cwd(length, L'\0');
  const DWORD got = GetCurrentDirectoryW(length, cwd.data());
  if (got == 0 || got >= length)
    return {};
  std::string name = narrow(cwd.data(), got);
  if (name.empty() || name.back() != path_separator)
    name += path_separator;
  return name;
}

int duplicate(int fd) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  const HANDLE self = GetCurrentProcess();
  if (DuplicateHandle(self, handle_of(fd), self, &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0)
    return -1;
  return descriptor_of(copy, _O_RDONLY);
}

namespace {

// The byte that stands for the whole file: Windows locks are mandatory
// for the bytes they cover, so the lock covers one no run reads or writes.
OVERLAPPED lock_place() {
  OVERLAPPED place{};
  place.Offset = 0xFFFFFFFE;
  place.OffsetHigh = 0x7FFFFFFF;
  return place;
}

// The kind of lock each descriptor holds, so that taking the same kind again
// changes nothing: a change lets the lock go for a moment, and a run waiting
// for it would come in between.
std::map<int, bool> locks_held;

int lock(int fd, bool exclusive, bool wait) {
  const auto held = locks_held.find(fd);
  if (held != locks_held.end() && held->second == exclusive)
    return 0;
  const HANDLE h = handle_of(fd);
  OVERLAPPED place = lock_place();
  // A lock of another kind on the same byte by the same handle would be a
  // second lock, not a change: the one held goes first.
  UnlockFileEx(h, 0, 1, 0, &place);
  place = lock_place();
  const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) |
                      (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(h, flags, 0, 1, 0, &place) == 0) {
    locks_held.erase(fd);
    return last_error();
  }
  locks_held[fd] = exclusive;
  return 0;
}

}  // namespace

namespace {

void forget_lock(int fd) {
  locks_held.erase(fd);
}

}  // namespace

int try_lock(int fd, bool exclusive) {
  return lock(fd, exclusive, false);
}

bool is_lock_busy(int err) {
  return err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING;
}

void wait_for_lock(int fd, bool exclusive) {
  lock(fd, exclusive, true);
}

bool other_descriptor_on(const FileId&, int, int) {
  return false;
}

void reserve_standard_descriptors() {}

namespace {

// The hook and the lock that holds it back. The console's control events
// come on a thread of their own, so holding them back is taking this lock:
// the handler waits for it, and a block of the main thread may nest.
void (*volatile termination_hook)() = nullptr;
// Set by an event that came while the hook was held back; and how deep the
// blocks of the main thread nest.
std::atomic<bool> termination_waiting{false};
int blocks_held = 0;

struct HookLock {
  HookLock() { InitializeCriticalSection(&section); }
  ~HookLock() { DeleteCriticalSection(&section); }
  HookLock(const HookLock&) = delete;
  HookLock& operator=(const HookLock&) = delete;
  CRITICAL_SECTION section;
};
HookLock hook_lock;

BOOL WINAPI on_control_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  termination_waiting = true;
  EnterCriticalSection(&hook_lock.section);
  if (termination_hook != nullptr)
    termination_hook();
  // The status of a process that Ctrl-C ended.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void install_termination_hook(void (*hook)()) {
  termination_hook = hook;
  SetConsoleCtrlHandler(on_control_event, TRUE);
}

void write_error_now(const char* data, std::size_t size) {
  write_text(standard_error, data, size);
}

void block_termination(HeldEvents*) {
  EnterCriticalSection(&hook_lock.section);
  ++blocks_held;
}

void restore_termination(const HeldEvents&) {
  const bool last = --blocks_held == 0;
  LeaveCriticalSection(&hook_lock.section);
  // An event held back ends the process now, as a signal unblocked does on
  // POSIX: the main thread waits for the handler, which ends it, instead
  // of going on beside it.
  if (last && termination_waiting)
    Sleep(INFINITE);
}

bool termination_pending() {
  return termination_waiting;
}

int run_wide_main(int argc, wchar_t** argv, int (*real_main)(int, char**)) {
  for (int fd = 0; fd <= 2; ++fd)
    _setmode(fd, _O_BINARY);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i)
    args.push_back(narrow(argv[i], std::wcslen(argv[i])));
  std::vector<char*> pointers;
  for (std::string& arg : args)
    pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return real_main(argc, pointers.data());
}

}  // namespace qirva::platform

#endif  // _WIN32

// The platform on POSIX systems: the system calls as they are, each made
// again after an interruption.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace qirva::platform {

int last_error() {
  return errno;
}

std::string error_text(int err) {
  return std::strerror(err);
}

bool is_out_of_space(int err) {
  return err == ENOSPC || err == EDQUOT;
}

int out_of_memory_error() {
  return ENOMEM;
}

int open_for_reading(const char* name) {
  int fd;
  do {
    fd = open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int open_for_writing(const char* name) {
  int fd;
  do {
    fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int close_file(int fd) {
  return close(fd) == 0 ? 0 : errno;
}

namespace {

// A descriptor the caller left non-blocking answers EAGAIN when it has no
// data or no room yet; that is no failure. Waits until it is ready and says
// whether to try again (with errno kept for the caller if not).
bool waited_until_ready(int fd, short events) {
  if (errno != EAGAIN && errno != EWOULDBLOCK)
    return false;
  const int busy = errno;
  pollfd ready = {fd, events, 0};
  if (poll(&ready, 1, -1) >= 0 || errno == EINTR)
    return true;
  errno = busy;
  return false;
}

}  // namespace

std::ptrdiff_t read_some(int fd, void* data, std::size_t size, int* err) {
  for (;;) {
    const ssize_t got = read(fd, data, size);
    if (got >= 0)
      return got;
    if (errno == EINTR || waited_until_ready(fd, POLLIN))
      continue;
    *err = errno;
    return -1;
  }
}

std::ptrdiff_t write_some(int fd, const void* data, std::size_t size,
                          int* err) {
  for (;;) {
    const ssize_t put = write(fd, data, size);
    if (put > 0)
      return put;
    if (put < 0 && (errno == EINTR || waited_until_ready(fd, POLLOUT)))
      continue;
    *err = put < 0 ? errno : EIO;
    return -1;
  }
}

std::ptrdiff_t read_once(int fd, void* data, std::size_t size, int* err) {
  for (;;) {
    const ssize_t got = read(fd, data, size);
    if (got >= 0)
      return got;
    if (errno != EINTR) {
      *err = errno;
      return -1;
    }
  }
}

std::ptrdiff_t read_once_at(int fd, void* data, std::size_t size,
                            std::int64_t offset, int* err) {
  for (;;) {
    const ssize_t got = pread(fd, data, size, static_cast<off_t>(offset));
    if (got >= 0)
      return got;
    if (errno != EINTR) {
      *err = errno;
      return -1;
    }
  }
}

bool is_interrupted(int err) {
  return err == EINTR;
}

int write_text(int fd, const char* data, std::size_t size) {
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
  std::vfprintf(stderr, format, args);
}

namespace {

// A file system that cannot sync says so with EINVAL; there is then nothing
// more to wait for, and the run goes on. Takes what the sync returned.
int sync_error(int got) {
  return got != 0 && errno != EINVAL && errno != ENOTSUP ? errno : 0;
}

}  // namespace

int sync_data(int fd) {
  return sync_error(fdatasync(fd));
}

int sync_current_directory() {
  int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0)
    return 0;
  int err = sync_error(fsync(dir));
  close(dir);
  return err;
}

int io_error() {
  return EIO;
}

int exists_error() {
  return EEXIST;
}

int invalid_error() {
  return EINVAL;
}

int denied_error() {
  return EPERM;
}

bool is_write_refused(int err) {
  return err == EACCES || err == EROFS || err == ETXTBSY;
}

int open_unfollowed(const char* name, bool write, int* fd) {
  do {
    *fd = open(name, (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
  } while (*fd < 0 && errno == EINTR);
  return *fd < 0 ? errno : 0;
}

int open_to_convert(const char* name, bool write, int* fd) {
  const int flags =
      (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
  for (;;) {
    // O_NOATIME is refused (EPERM) on a file not the caller's own.
    *fd = open(name, flags | O_NOATIME);
    if (*fd < 0 && errno == EPERM)
      *fd = open(name, flags);
    if (*fd >= 0)
      return 0;
    if (errno != EINTR)
      return errno;
  }
}

int create_new_file(const char* name, int* fd) {
  do {
    *fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (*fd < 0 && errno == EINTR);
  return *fd < 0 ? errno : 0;
}

int create_unnamed_file(int* fd) {
  *fd = open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (*fd >= 0)
    return 0;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return errno;
  // A file system without unnamed files: a named one, removed at once.
  char name[] = "qirva-result-XXXXXX";
  *fd = mkostemp(name, O_CLOEXEC);
  if (*fd < 0)
    return errno;
  unlink(name);
  return 0;
}

int make_directory(const char* name) {
  return mkdir(name, 0777) != 0 && errno != EEXIST ? errno : 0;
}

int rename_file(const char* from, const char* to) {
  return rename(from, to) == 0 ? 0 : errno;
}

std::ptrdiff_t write_once_at(int fd, const void* data, std::size_t size,
                             std::int64_t offset, int* err) {
  for (;;) {
    const ssize_t put = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (put >= 0)
      return put;
    if (errno != EINTR) {
      *err = errno;
      return -1;
    }
  }
}

bool operator==(const FileTime& a, const FileTime& b) {
  return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

namespace {

void state_of(const struct stat& st, FileState* state) {
  state->kind = S_ISREG(st.st_mode)   ? FileState::regular
                : S_ISDIR(st.st_mode) ? FileState::directory
                : S_ISLNK(st.st_mode) ? FileState::link
                                      : FileState::other;
  state->device = st.st_dev;
  state->inode = st.st_ino;
  state->size = st.st_size;
  state->access = {st.st_atim.tv_sec, st.st_atim.tv_nsec};
  state->modification = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  state->mode = st.st_mode & 07777;
  state->owner = st.st_uid;
}

timespec timespec_of(const FileTime& t) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(t.seconds);
  ts.tv_nsec = static_cast<long>(t.nanoseconds);
  return ts;
}

}  // namespace

int file_state(int fd, FileState* state) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return errno;
  state_of(st, state);
  return 0;
}

int file_state_of_name(const char* name, bool follow, FileState* state) {
  struct stat st;
  if ((follow ? stat(name, &st) : lstat(name, &st)) != 0)
    return errno;
  state_of(st, state);
  return 0;
}

bool owned_by_user(const FileState& state) {
  return state.owner == geteuid();
}

int set_times(int fd, const FileTime* access, const FileTime& modification) {
  timespec times[2] = {{0, UTIME_OMIT}, timespec_of(modification)};
  if (access != nullptr)
    times[0] = timespec_of(*access);
  return futimens(fd, times) == 0 ? 0 : errno;
}

int set_mode(int fd, std::uint32_t mode) {
  return fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int read_directory(const char* name, std::vector<std::string>* names) {
  DIR* d = opendir(name);
  if (d == nullptr)
    return errno;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names->push_back(e->d_name);
  }
  closedir(d);
  return 0;
}

bool is_absolute_path(const std::string& path) {
  return !path.empty() && path[0] == '/';
}

std::size_t root_length(const std::string& path) {
  return path.empty() ? 0 : 1;
}

int sync_file_system(int fd) {
  return sync_error(syncfs(fd));
}

int sync_current_file_system() {
  const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0)
    return errno;
  const int err = sync_file_system(dir);
  close(dir);
  return err;
}

int sync_file_alone(int) {
  return 0;
}

bool prepare_terminal(int fd) {
  return isatty(fd) == 1;
}

double monotonic_seconds() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long processors() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? n : 0;
}

long start_worker(const std::function<int(int)>& work,
                  const std::vector<int>& close_in_worker, int* from) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return -1;
  }
  if (pid == 0) {
    close(ends[0]);
    for (int fd : close_in_worker)
      close(fd);
    _exit(work(ends[1]));
  }
  close(ends[1]);
  *from = ends[0];
  return pid;
}

void stop_worker(long worker) {
  kill(static_cast<pid_t>(worker), SIGTERM);
}

void wait_for_worker(long worker) {
  int ignored = 0;
  while (waitpid(static_cast<pid_t>(worker), &ignored, 0) < 0 &&
         errno == EINTR) {
  }
}

bool wait_readable(int fd, int milliseconds) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, milliseconds) != 0;
}

int rewind_file(int fd) {
  return lseek(fd, 0, SEEK_SET) == 0 ? 0 : errno;
}

int cut_to_empty(int fd) {
  return ftruncate(fd, 0) == 0 ? 0 : errno;
}

namespace {

FileId id_of(const struct stat& st) {
  FileId id;
  if (S_ISREG(st.st_mode)) {
    id.regular = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
  }
  return id;
}

}  // namespace

FileId file_id(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? id_of(st) : FileId{};
}

FileId file_id_of_name(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 ? id_of(st) : FileId{};
}

int create_unique_file(char* templ, int* fd) {
  *fd = mkostemp(templ, O_CLOEXEC);
  return *fd < 0 ? errno : 0;
}

int remove_file(const char* name) {
  return unlink(name) == 0 ? 0 : errno;
}

std::string current_directory() {
  char cwd[PATH_MAX];
  std::string name;
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    name = cwd;
    if (name.empty() || name.back() != path_separator)
      name += path_separator;
  }
  return name;
}

int duplicate(int fd) {
  return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// flock, not fcntl's record locks: a record lock goes with the first close
// of any descriptor of the file, and a run closes the source long before it
// lets the lock go.
int try_lock(int fd, bool exclusive) {
  return flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0 ? 0 : errno;
}

bool is_lock_busy(int err) {
  return err == EWOULDBLOCK;
}

void wait_for_lock(int fd, bool exclusive) {
  while (flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
  }
}

bool other_descriptor_on(const FileId& file, int skip, int also_skip) {
  const long open_max = sysconf(_SC_OPEN_MAX);
  const int last =
      open_max > 0 && open_max < 1024 ? static_cast<int>(open_max) - 1 : 1023;
  for (int fd = 3; fd <= last; ++fd) {
    struct stat st;
    if (fd != skip && fd != also_skip && fstat(fd, &st) == 0 &&
        st.st_dev == file.device && st.st_ino == file.inode)
      return true;
  }
  return false;
}

void reserve_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
      continue;
    int got = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (got >= 0 && got != fd)
      close(got);
  }
}

namespace {

// Every signal whose default action ends the process, except the ones that
// report a fault of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGTRAP, SIGSYS): those are left to their defaults and to the
// tools that catch them. The real-time signals are added at run time.
constexpr int fatal_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
    SIGUSR2,   SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

sigset_t fatal_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : fatal_signals)
    sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
    sigaddset(&set, s);
  return set;
}

// What the handler calls: the one hook of the program, set before any
// handler is installed. A signal handler can reach nothing but a global.
void (*volatile termination_hook)() = nullptr;

// Runs in signal context: only async-signal-safe calls. The handler is
// installed with SA_RESETHAND and SA_NODEFER, so the raise at the end ends
// the process by the same signal and the shell sees 128 + its number.
extern "C" void on_fatal_signal(int signal_number) {
  int saved = errno;
  if (termination_hook != nullptr)
    termination_hook();
  errno = saved;
  raise(signal_number);
}

static_assert(sizeof(sigset_t) <= sizeof(HeldEvents::saved));

}  // namespace

void install_termination_hook(void (*hook)()) {
  termination_hook = hook;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  const sigset_t set = fatal_signal_set();
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&set, s) != 1)
      continue;
    // A signal the caller chose to ignore stays ignored, as with nohup.
    struct sigaction old;
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
      continue;
    sigaction(s, &action, nullptr);
  }
  // A file-size limit then shows as a write error.
  signal(SIGXFSZ, SIG_IGN);
}

void write_error_now(const char* data, std::size_t size) {
  ssize_t ignored = write(STDERR_FILENO, data, size);
  (void)ignored;
}

void block_termination(HeldEvents* held) {
  const sigset_t set = fatal_signal_set();
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &set, &saved);
  std::memcpy(held->saved, &saved, sizeof saved);
}

void restore_termination(const HeldEvents& held) {
  sigset_t saved;
  std::memcpy(&saved, held.saved, sizeof saved);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

bool termination_pending() {
  sigset_t pending;
  if (sigpending(&pending) != 0)
    return false;
  // A signal that ends nothing may wait too, blocked by the caller's own.
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&pending, s) == 1 && s != SIGCHLD && s != SIGWINCH &&
        s != SIGURG && s != SIGCONT)
      return true;
  }
  return false;
}

}  // namespace qirva::platform

#endif  // _WIN32

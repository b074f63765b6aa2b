#include "inplace/intermediate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qirva {

IntermediateFile intermediate;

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

constexpr char interrupted[] = "Interrupted: ";

// Runs in signal context: only async-signal-safe calls. The handler is
// installed with SA_RESETHAND and SA_NODEFER, so the raise at the end ends
// the process by the same signal and the shell sees 128 + its number.
extern "C" void on_fatal_signal(int signal_number) {
  int saved = errno;
  if (intermediate.exists) {
    if (intermediate.only_copy) {
      ssize_t ignored =
          write(STDERR_FILENO, interrupted, sizeof interrupted - 1);
      ignored = write(STDERR_FILENO, intermediate.kept_message,
                      static_cast<size_t>(intermediate.kept_message_length));
      (void)ignored;
    } else {
      unlink(intermediate.name);
    }
  }
  errno = saved;
  raise(signal_number);
}

}  // namespace

void install_signal_handlers() {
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
  signal(SIGXFSZ, SIG_IGN);
}

FatalSignalsBlocked::FatalSignalsBlocked(bool block) : blocked_(block) {
  if (block) {
    const sigset_t set = fatal_signal_set();
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
}

FatalSignalsBlocked::~FatalSignalsBlocked() {
  if (blocked_)
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

int create_text_file(char (&name)[sizeof "qirvaXXXXXX"], int* fd) {
  std::memcpy(name, "qirvaXXXXXX", sizeof name);
  *fd = mkostemp(name, O_CLOEXEC);
  return *fd < 0 ? errno : 0;
}

int IntermediateGuard::create() {
  // The handler must never see a half-made name, nor miss a file that exists.
  const FatalSignalsBlocked blocked;
  int fd = -1;
  if (int err = create_text_file(intermediate.name, &fd); err != 0)
    return err;
  intermediate.fd = fd;
  intermediate.exists = 1;
  owned_ = true;
  return 0;
}

void IntermediateGuard::release() {
  if (!owned_)
    return;
  owned_ = false;
  const FatalSignalsBlocked blocked;
  if (intermediate.exists && intermediate.only_copy == 0)
    unlink(intermediate.name);
  intermediate.exists = 0;
  if (intermediate.fd >= 0)
    close(intermediate.fd);
  intermediate.fd = -1;
  intermediate.only_copy = 0;
}

namespace {

// A file system that cannot sync says so with EINVAL; there is then nothing
// more to wait for, and the run goes on. Takes what the sync returned.
int sync_error(int got) {
  return got != 0 && errno != EINVAL && errno != ENOTSUP ? errno : 0;
}

}  // namespace

int sync_file_data(int fd) {
  return sync_error(fdatasync(fd));
}

int sync_intermediate() {
  if (int err = sync_file_data(intermediate.fd); err != 0)
    return err;
  // The bytes are of no use after a power failure if the name is lost.
  int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0)
    return 0;
  int err = sync_error(fsync(dir));
  close(dir);
  return err;
}

int rewind_intermediate() {
  return lseek(intermediate.fd, 0, SEEK_SET) == 0 ? 0 : errno;
}

void prepare_kept_message(const char* kept_name, const char* translation) {
  static_assert(sizeof intermediate.kept_message > 4 * 4096 + 100);
  const char* parts[] = {"the text is kept in ", kept_name, "; translation ",
                         translation, " converts it\n"};
  size_t length = 0;
  for (const char* part : parts) {
    size_t n = std::strlen(part);
    if (length + n >= sizeof intermediate.kept_message)
      n = sizeof intermediate.kept_message - 1 - length;
    std::memcpy(intermediate.kept_message + length, part, n);
    length += n;
  }
  intermediate.kept_message[length] = '\0';
  intermediate.kept_message_length = static_cast<int>(length);
}

void set_only_copy(bool only) {
  intermediate.only_copy = only ? 1 : 0;
}

}  // namespace qirva

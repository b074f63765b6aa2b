#include "driver/intermediate.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qirva {

IntermediateFile intermediate;

namespace {

constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Runs in signal context: only async-signal-safe calls. The handler is
// installed with SA_RESETHAND and SA_NODEFER, so the raise at the end ends
// the process by the same signal and the shell sees 128 + its number.
extern "C" void on_fatal_signal(int signal_number) {
  int saved = errno;
  if (intermediate.exists) {
    if (intermediate.only_copy) {
      ssize_t ignored =
          write(STDERR_FILENO, intermediate.kept_message,
                static_cast<size_t>(intermediate.kept_message_length));
      (void)ignored;
    } else {
      unlink(intermediate.name);
    }
  }
  errno = saved;
  raise(signal_number);
}

void block_fatal_signals(int how) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : fatal_signals)
    sigaddset(&set, s);
  sigprocmask(how, &set, nullptr);
}

}  // namespace

void install_signal_handlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int s : fatal_signals) {
    // A signal the caller chose to ignore stays ignored, as with nohup.
    struct sigaction old;
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      continue;
    sigaction(s, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

int create_intermediate() {
  // The handler must never see a half-made name, nor miss a file that exists.
  block_fatal_signals(SIG_BLOCK);
  std::memcpy(intermediate.name, "qirvaXXXXXX", sizeof intermediate.name);
  int fd = mkostemp(intermediate.name, O_CLOEXEC);
  int err = fd < 0 ? errno : 0;
  if (fd >= 0) {
    intermediate.fd = fd;
    intermediate.exists = 1;
  }
  block_fatal_signals(SIG_UNBLOCK);
  return err;
}

void set_only_copy(bool only, char result_letter) {
  if (only) {
    int n = std::snprintf(intermediate.kept_message,
                          sizeof intermediate.kept_message,
                          "Interrupted: the text is kept in %s (translation "
                          "0%c converts it)\n",
                          intermediate.name, result_letter);
    intermediate.kept_message_length =
        n < 0 ? 0
              : (n < static_cast<int>(sizeof intermediate.kept_message)
                     ? n
                     : static_cast<int>(sizeof intermediate.kept_message) - 1);
  }
  intermediate.only_copy = only ? 1 : 0;
}

void remove_intermediate() {
  block_fatal_signals(SIG_BLOCK);
  if (intermediate.exists) {
    unlink(intermediate.name);
    intermediate.exists = 0;
  }
  if (intermediate.fd >= 0)
    close(intermediate.fd);
  intermediate.fd = -1;
  intermediate.only_copy = 0;
  block_fatal_signals(SIG_UNBLOCK);
}

void keep_intermediate() {
  block_fatal_signals(SIG_BLOCK);
  intermediate.exists = 0;
  if (intermediate.fd >= 0)
    close(intermediate.fd);
  intermediate.fd = -1;
  intermediate.only_copy = 0;
  block_fatal_signals(SIG_UNBLOCK);
}

}  // namespace qirva

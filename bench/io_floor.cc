// The input and output a conversion cannot avoid, and nothing else: the
// system calls of a qirva run without the coders. It reads the source in
// blocks of 65,536 bytes, writes 2 x UNITS bytes (two a character) into an
// intermediate file it creates in the current directory, reads that file
// back in blocks through the same descriptor, writes RESULT bytes to the
// destination and removes the intermediate file. No byte is looked at: the
// blocks written hold whatever the block last read held.
//
//   io_floor [-2] SOURCE DESTINATION UNITS RESULT
//
// -2 says that the source is read in pairs (codings 0 and G), which reads
// once more at its end, as every pass through the intermediate file does:
// the second read of a pair meets the end again. UNITS is the number of
// characters the source holds and RESULT the length of the converted text (one
// byte a character for a single-byte result, the UTF-8 length for UTF-8, two
// bytes a character for UTF-16), which bench/run_bench.py takes from qirva's
// own output. Each pass spreads its writes over its reads in proportion, so
// that they come in the order qirva's come: a block goes out when the next byte
// for it arrives, the last part at the close.
//
// The calls are those of qirva's driver and streams, in their order: the
// handlers of the signals that end a process, the source opened, its shared
// lock taken through a second descriptor, the intermediate file made
// exclusively from "qirvaXXXXXX" with the signals blocked, the refill loop
// that reads until a block is full or a read gives 0, the rewind, the
// destination opened without O_TRUNC and cut only when it is not empty,
// and the removal of the intermediate file before its close. Only the
// report on standard error is missing, which has nothing to say when the
// text converts without a loss.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int block_size = 65536;

// The signals qirva catches to remove its intermediate file.
constexpr int fatal_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,
    SIGUSR2,   SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

char intermediate_name[] = "qirvaXXXXXX";

extern "C" void on_fatal_signal(int signal_number) {
  unlink(intermediate_name);
  raise(signal_number);
}

sigset_t fatal_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : fatal_signals)
    sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
    sigaddset(&set, s);
  return set;
}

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
    struct sigaction old;
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
      continue;
    sigaction(s, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  if (intermediate_name[5] != 'X')
    unlink(intermediate_name);
  std::exit(1);
}

// qirva's refill: reads until the block is full or a read gives 0.
std::int64_t refill(int fd, unsigned char* block) {
  std::int64_t size = 0;
  while (size < block_size) {
    ssize_t got =
        read(fd, block + size, static_cast<size_t>(block_size - size));
    if (got > 0) {
      size += got;
      continue;
    }
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      fail("read");
    break;
  }
  return size;
}

void write_all(int fd, const unsigned char* bytes, std::int64_t count) {
  while (count > 0) {
    ssize_t put = write(fd, bytes, static_cast<size_t>(count));
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      fail("write");
    bytes += put;
    count -= put;
  }
}

// One pass: reads in until a refill brings nothing (end_reads times, as the
// coder asks again after the end), and writes out bytes in all, a full block
// each time the reads have gone past the point where qirva's coder would have
// asked for one more byte after it, the rest at the end. in_size is what the
// reads will bring (the source's size, or the intermediate file's).
void pass(int in, std::int64_t in_size, int end_reads, int out,
          std::int64_t bytes, unsigned char* in_block,
          unsigned char* out_block) {
  std::int64_t read_so_far = 0;
  std::int64_t written = 0;
  for (;;) {
    std::int64_t got = refill(in, in_block);
    if (got == 0)
      break;
    read_so_far += got;
    // How far the coder has come: the bytes it has put, in proportion.
    const std::int64_t put =
        in_size > 0
            ? static_cast<std::int64_t>(static_cast<double>(bytes) *
                                        static_cast<double>(read_so_far) /
                                        static_cast<double>(in_size))
            : 0;
    while (put - written > block_size) {
      write_all(out, out_block, block_size);
      written += block_size;
    }
  }
  for (int i = 1; i < end_reads; ++i)
    (void)refill(in, in_block);
  while (bytes - written > block_size) {
    write_all(out, out_block, block_size);
    written += block_size;
  }
  if (bytes > written)
    write_all(out, out_block, bytes - written);
}

std::int64_t parse_count(const char* text) {
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0) {
    std::fprintf(stderr, "io_floor: not a count: %s\n", text);
    std::exit(2);
  }
  return value;
}

int run(int argc, char** argv) {
  int source_end_reads = 1;
  if (argc == 6 && std::strcmp(argv[1], "-2") == 0) {
    source_end_reads = 2;
    --argc;
    ++argv;
  }
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: io_floor [-2] SOURCE DESTINATION UNITS RESULT\n");
    return 2;
  }
  const std::int64_t units = parse_count(argv[3]);
  const std::int64_t result = parse_count(argv[4]);
  // Two blocks, as qirva's two streams own: the reader's and the writer's.
  auto* in_block = new unsigned char[block_size];
  auto* out_block = new unsigned char[block_size]();

  // qirva makes sure that its files never get the numbers of closed
  // standard descriptors.
  for (int fd = 0; fd <= 2; ++fd)
    (void)fcntl(fd, F_GETFD);
  install_signal_handlers();
  int source = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (source < 0)
    fail(argv[1]);
  struct stat st;
  if (fstat(source, &st) != 0)
    fail(argv[1]);
  struct stat dest_st;
  (void)stat(argv[2], &dest_st);
  int lock = fcntl(source, F_DUPFD_CLOEXEC, 3);
  if (lock >= 0)
    (void)flock(lock, LOCK_SH | LOCK_NB);

  const sigset_t fatal = fatal_signal_set();
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &fatal, &saved);
  int intermediate = mkostemp(intermediate_name, O_CLOEXEC);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (intermediate < 0)
    fail("mkostemp");

  pass(source, st.st_size, source_end_reads, intermediate, 2 * units, in_block,
       out_block);
  close(source);

  (void)stat(argv[2], &dest_st);
  if (lseek(intermediate, 0, SEEK_SET) != 0)
    fail("lseek");
  char cwd[4096];
  (void)getcwd(cwd, sizeof cwd);
  int destination = open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (destination < 0)
    fail(argv[2]);
  if (fstat(destination, &dest_st) == 0 && S_ISREG(dest_st.st_mode)) {
    sigprocmask(SIG_BLOCK, &fatal, &saved);
    if (dest_st.st_size > 0 && ftruncate(destination, 0) != 0)
      fail("ftruncate");
    sigprocmask(SIG_SETMASK, &saved, nullptr);
  }

  pass(intermediate, 2 * units, 2, destination, result, in_block, out_block);

  close(destination);
  sigprocmask(SIG_BLOCK, &fatal, &saved);
  unlink(intermediate_name);
  close(intermediate);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (lock >= 0)
    close(lock);
  delete[] in_block;
  delete[] out_block;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return run(argc, argv);
}

#include "detect/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/output.h"
#include "console/version.h"
#include "detect/detector.h"
#include "registry/registry.h"

namespace qirva::detect {

namespace {

constexpr char usage_text[] =
    "USAGE: qirva-detect [-v] [FILE...]\n"
    "       qirva-detect --version   output version information and exit\n"
    "       qirva-detect --help      display this help and exit\n"
    "Tells which qirva coding each FILE (standard input for none or \"-\") is\n"
    "in, one line a file: \"FILE: X Label\", where X is the letter to use as\n"
    "the source coding of a qirva translation. \"(reads the same as ...)\"\n"
    "lists other codings that read the file as the same text; \"; repair: T1\n"
    "T2\" gives translations that undo earlier wrong conversions: qirva T1\n"
    "FILE | qirva T2 writes the original text in UTF-8. \"FILE: ?\" means "
    "that\n"
    "no coding reads it as Russian text.\n"
    "  -v  also list the next candidates, with how many bits each costs more\n"
    "Exit status: 0 every file placed, 1 some file not, 2 some file not "
    "read.\n";

constexpr char version_line[] = "qirva-detect V" QIRVA_VERSION "\n";

// Names are shown as qirva's messages show them: control bytes escaped, so
// that a name cannot forge a line or drive the terminal.
void print_verdict(const char* name, const Verdict& v, bool verbose) {
  std::string line = printable_name(name);
  line += ": ";
  switch (v.kind) {
    case Verdict::unknown:
      line += "?";
      break;
    case Verdict::ascii:
      line += coding_letter(v.coding);
      line += ' ';
      line += codings[v.coding].label;
      line += " (plain ASCII)";
      break;
    case Verdict::placed:
      line += coding_letter(v.coding);
      line += ' ';
      line += codings[v.coding].label;
      if (!v.same.empty()) {
        line += " (reads the same as";
        for (int n : v.same) {
          line += ' ';
          line += coding_letter(n);
        }
        line += ')';
      }
      if (v.repair.steps > 0) {
        line += "; repair:";
        for (int i = 0; i < v.repair.steps; ++i) {
          line += ' ';
          line += v.repair.translations[i];
        }
      }
      break;
  }
  std::printf("%s\n", line.c_str());
  if (!verbose)
    return;
  if (v.kind != Verdict::unknown || !v.next.empty())
    std::printf("  %c %s: %.1f bits, %.2f a character\n",
                coding_letter(v.chosen.coding), codings[v.chosen.coding].label,
                v.chosen.bits, v.chosen.bits_per_character);
  for (const Ranked& r : v.next) {
    std::printf("  %c %s: %.1f bits, %.2f a character\n",
                coding_letter(r.coding), codings[r.coding].label, r.bits,
                r.bits_per_character);
  }
}

// Opens a file to read, again after an interruption: 0 with the descriptor
// in *fd, or the errno value of the failed open.
int open_input(const char* name, int* fd) {
  for (;;) {
    *fd = open(name, O_RDONLY | O_CLOEXEC);
    if (*fd >= 0)
      return 0;
    if (errno != EINTR)
      return errno;
  }
}

// Says that a file could not be read, for the errno value err; returns the
// exit status of that.
int unreadable(const char* name, int err) {
  // The lines before this one go out first.
  std::fflush(stdout);
  std::fprintf(stderr, "qirva-detect: Can't read %s: %s\n",
               printable_name(name).c_str(), std::strerror(err));
  return exit_unreadable;
}

// Places one file; returns its exit status.
int place(Transcoder& transcoder, const char* name, bool verbose) {
  const bool standard_input = std::strcmp(name, "-") == 0;
  int fd = STDIN_FILENO;
  if (!standard_input) {
    if (int err = open_input(name, &fd); err != 0)
      return unreadable(name, err);
  }
  Verdict verdict;
  int err = detect(transcoder, fd, &verdict);
  if (!standard_input)
    close(fd);
  if (err != 0)
    return unreadable(name, err);
  print_verdict(name, verdict, verbose);
  return verdict.kind == Verdict::unknown ? exit_unplaced : exit_placed;
}

}  // namespace

int detect_main(int argc, char** argv) {
  bool verbose = false;
  std::vector<const char*> names;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (options && std::strcmp(arg, "--") == 0) {
      options = false;
    } else if (options && std::strcmp(arg, "--help") == 0) {
      std::fputs(usage_text, stdout);
      return exit_placed;
    } else if (options && std::strcmp(arg, "--version") == 0) {
      std::fputs(version_line, stdout);
      return exit_placed;
    } else if (options && std::strcmp(arg, "-v") == 0) {
      verbose = true;
    } else if (options && arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(stderr,
                   "qirva-detect: Unknown option %s; qirva-detect --help "
                   "tells the usage\n",
                   arg);
      return exit_unreadable;
    } else {
      names.push_back(arg);
    }
  }
  if (names.empty())
    names.push_back("-");
  Transcoder transcoder;
  int status = exit_placed;
  for (const char* name : names) {
    int got = place(transcoder, name, verbose);
    if (got > status)
      status = got;
  }
  std::fflush(stdout);
  return status;
}

}  // namespace qirva::detect

#include "driver/driver.h"

#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "console/version.h"
#include "driver/exit_status.h"
#include "driver/run.h"
#include "platform/platform.h"
#include "registry/registry.h"

namespace qirva {

// The labels are the registry's, spelt out so that the columns can be laid
// out by hand; a test holds the two together.
const char usage_text[] =
    "USAGE: qirva <translation> <source> <destination>\n"
    "       qirva -V       output version information and exit\n"
    "       qirva --help   display this help and exit\n"
    "<translation> has form <source coding><result coding>{s}{u}\n"
    "  's' ('u') makes (unicode) substitutions for missing characters\n"
    "codings:\n"
    "  0: Unicode (UCS-2 Little Endian)\t"
    "  1: UTF-8\n"
    "  2: Koi8-r\t\t\t\t"
    "  3: CP866 (MS-DOS)\n"
    "  4: ISO 8859-5\t\t\t\t"
    "  5: CP1251 (Microsoft Windows)\n"
    "  6: Macintosh Cyrillic (CP10007)\t"
    "  7: Modified Alternative (MS-DOS)\n"
    "  8: Alternative (MS-DOS)\t\t"
    "  9: Main (MS-DOS)\n"
    "  A: Bulgarian, MIC, Interprog (MS-DOS)\t"
    "  B: Koi-8\n"
    "  C: Koi-7\t\t\t\t"
    "  D: Transliteration (Koi-7 based)\n"
    "  E: Transliteration (GOST 7.79-2000)\t"
    "  F: Unicode Names\n"
    "  G: UTF-16BE\n"
    "Examples:\n"
    "  qirva 52s wintext.txt lintext.txt\n"
    "  qirva 31 dostext.txt utf8text.txt\n"
    "  qirva 12u utf8text.txt koi8rtext.txt\n"
    "  qirva 50u wintext.txt ucs2text.txt\n";

namespace {

constexpr char version_line[] = "qirva V" QIRVA_VERSION "\n";

// Prints a fixed text on standard output. The text is all the run produces,
// so a failed write must not end with status 0.
int print_text(const char* text) {
  int err = write_all_stdout(text, std::strlen(text));
  if (err == 0)
    return exit_success;
  report_error("Can't write %s: %s\n", "standard output",
               platform::error_text(err).c_str());
  return exit_destination;
}

int reject_translation(int number) {
  report_error("%dIncorrect translation mode\n", number);
  return exit_translation;
}

}  // namespace

bool parse_translation(const char* text, Translation* out, int* number) {
  size_t length = std::strlen(text);
  // Rejected before the letters are read, the message still shows what the
  // first letter stands for, so that every rejection reads the same way.
  *number = length > 0 ? coding_number(text[0]) : 0;
  if (length == 3) {
    if (text[2] == 's') {
      out->mode = mode_s;
    } else if (text[2] == 'u') {
      out->mode = mode_u;
    } else {
      return false;
    }
  } else if (length == 2) {
    out->mode = mode_none;
  } else {
    return false;
  }
  out->source = coding_number(text[0]);
  out->result = coding_number(text[1]);
  // The number shown is the source's, also when only the result is wrong.
  *number = out->source;
  return is_source_coding(out->source) && is_result_coding(out->result);
}

int real_main(int argc, char** argv) {
  if (argc < 1) {
    report_error("Incorrect number of parameters\n");
    return exit_arguments;
  }
  int args = argc - 1;
  if (args == 0)
    return print_text(usage_text);
  if (args >= 4) {
    report_error("Incorrect number of parameters\n");
    return exit_arguments;
  }
  if (args == 1 && argv[1][0] == '-') {
    if (std::strcmp(argv[1], "-V") == 0)
      return print_text(version_line);
    if (std::strcmp(argv[1], "--help") == 0)
      return print_text(usage_text);
    return reject_translation(coding_number(argv[1][0]));
  }
  Translation translation;
  int number = 0;
  if (!parse_translation(argv[1], &translation, &number)) {
    return reject_translation(number);
  }
  const char* source = args >= 2 ? argv[2] : nullptr;
  const char* destination = args >= 3 ? argv[3] : nullptr;
  return run_conversion(translation, source, destination);
}

}  // namespace qirva

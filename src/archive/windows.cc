// qirva-detect -x on Windows: the conversion mode is not there (it works
// through POSIX calls), and a run that asks for it is told so.
#ifdef _WIN32

#include <cstring>

#include "archive/archive.h"
#include "console/output.h"
#include "detect/cli.h"

namespace qirva::archive {

bool asks_for_conversion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0)
      return false;
    if (std::strcmp(argv[i], "-x") == 0)
      return true;
  }
  return false;
}

int archive_main(int, char**) {
  report_error("qirva-detect: -x is not available on Windows\n");
  return detect::exit_unreadable;
}

}  // namespace qirva::archive

#endif  // _WIN32

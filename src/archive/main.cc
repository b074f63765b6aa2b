/*
 * Picks the program's mode from its arguments, conversion or detection; on Windows the platform
 * layer takes the wide arguments and calls the same real_main.
 */
#include "archive/archive.h"
#include "detect/cli.h"
#include "platform/platform.h"

namespace {

int real_main(int argc, char** argv) {
  if (qirva::archive::asks_for_conversion(argc, argv))
    return qirva::archive::archive_main(argc, argv);
  return qirva::detect::detect_main(argc, argv);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return qirva::platform::run_wide_main(argc, argv, real_main);
}
#else
int main(int argc, char** argv) {
  return real_main(argc, argv);
}
#endif

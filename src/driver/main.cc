/*
 * Passes the command line to real_main and returns its result as the exit status.
 */
#include "driver/driver.h"
#include "platform/platform.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return qirva::platform::run_wide_main(argc, argv, qirva::real_main);
}
#else
int main(int argc, char** argv) {
  return qirva::real_main(argc, argv);
}
#endif

#include "archive/archive.h"
#include "detect/cli.h"

int main(int argc, char** argv) {
  if (qirva::archive::asks_for_conversion(argc, argv))
    return qirva::archive::archive_main(argc, argv);
  return qirva::detect::detect_main(argc, argv);
}

/*
 * Passes the arguments unchanged to detect_main, whose result becomes the exit status.
 */
#include "detect/cli.h"

int main(int argc, char** argv) {
  return qirva::detect::detect_main(argc, argv);
}

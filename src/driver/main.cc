#include "driver/driver.h"

int main(int argc, char** argv) {
  return qirva::real_main(argc, argv);
}

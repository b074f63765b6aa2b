#ifndef QIRVA_DRIVER_EXIT_STATUS_H_
#define QIRVA_DRIVER_EXIT_STATUS_H_

namespace qirva {

// The statuses the program ends with.
enum ExitStatus {
  exit_success = 0,      // converted, or printed the usage or version
  exit_destination = 1,  // the destination (or the intermediate file) failed
  exit_source = 2,       // the source cannot be opened or read
  exit_arguments = 3,    // wrong number of arguments
  exit_translation = 4,  // the translation was rejected
};

}  // namespace qirva

#endif  // QIRVA_DRIVER_EXIT_STATUS_H_

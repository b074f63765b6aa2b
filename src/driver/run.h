#ifndef QIRVA_DRIVER_RUN_H_
#define QIRVA_DRIVER_RUN_H_

#include "driver/driver.h"

namespace qirva {

// Runs one conversion in two passes through the intermediate file: the source
// (standard input when null) into UCS-2LE, then that into the destination
// (standard output when null). Sets the mode and prepares the shared state
// first; writes the report last. Returns the exit status.
int run_conversion(const Translation& translation, const char* source,
                   const char* destination);

}  // namespace qirva

#endif  // QIRVA_DRIVER_RUN_H_

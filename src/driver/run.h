#ifndef QIRVA_DRIVER_RUN_H_
#define QIRVA_DRIVER_RUN_H_

#include <string>

#include "driver/driver.h"

namespace qirva {

// Runs one conversion in two passes through the intermediate file: the source
// (standard input when null) into UCS-2LE, then that into the destination
// (standard output when null). Sets the mode and prepares the shared state
// first; writes the report last. Returns the exit status.
int run_conversion(const Translation& translation, const char* source,
                   const char* destination);

// What a failed encode pass prints: the failed write (write_err) or else the
// failed read of the intermediate file (read_err), as error codes. When the
// intermediate file is kept, kept_name is its name as the user can use it
// and recovery the translation that converts it; otherwise kept_name is
// null. A destination on a full file system adds that the conversion needs
// as much room again.
std::string encode_failure_text(int write_err, int read_err,
                                const std::string& destination,
                                const char* intermediate_name,
                                const char* kept_name, const char* recovery);

}  // namespace qirva

#endif  // QIRVA_DRIVER_RUN_H_

#ifndef QIRVA_DRIVER_OUTPUT_H_
#define QIRVA_DRIVER_OUTPUT_H_

#include <cstddef>

namespace qirva {

// Formats a message on standard error, as printf does.
void report_error(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Writes all of data on standard output. Returns 0, or the errno of the
// failed write.
int write_all_stdout(const char* data, std::size_t length);

}  // namespace qirva

#endif  // QIRVA_DRIVER_OUTPUT_H_

#ifndef QIRVA_CONSOLE_OUTPUT_H_
#define QIRVA_CONSOLE_OUTPUT_H_

#include <cstddef>
#include <string>

namespace qirva {

// Formats a message on standard error, as printf does.
void report_error(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// A file name as messages show it: each control byte (below 0x20, and 0x7F)
// written as \xHH, so that a name cannot move the cursor, retitle the
// terminal or forge a line of its own. Other names are returned unchanged.
std::string printable_name(const char* name);

// value with the given digits after the point, as printf's "%.*f" writes
// it (with the C locale's point: neither program sets another locale).
std::string fixed_point(double value, int decimals);

// Writes all of data on standard output, waiting while a non-blocking output
// is full. Returns 0, or the error of the failed write.
int write_all_stdout(const char* data, std::size_t length);

}  // namespace qirva

#endif  // QIRVA_CONSOLE_OUTPUT_H_

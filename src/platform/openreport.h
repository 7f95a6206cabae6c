// The standard library's report of a file that could not be opened, as
// perror gives it: "<path>: <system text for the error>\n".
#ifndef KORVEX_PLATFORM_OPENREPORT_H
#define KORVEX_PLATFORM_OPENREPORT_H

#include <string>

namespace korvex {

// Not an errno: a name that is there but no regular file (a FIFO, a socket,
// a device), which korvex does not read, since reading it could block or
// never end. Reported as a file that cannot be opened is.
inline constexpr int kNotRegularFile = -1;

// The system's text for `error_number`, "Unknown error" when it has none;
// "not a regular file" for kNotRegularFile.
const char* open_failure_text(int error_number);

// The report's line; `error_number` is the errno of the failed open, or
// kNotRegularFile.
std::string open_failure_line(const char* path, int error_number);

}  // namespace korvex

#endif  // KORVEX_PLATFORM_OPENREPORT_H

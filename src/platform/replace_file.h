// A file written whole or not at all, in place of whatever had its name: the
// bytes go to a temporary name of its own beside it, created exclusively and
// never through a symbolic link planted there, and are renamed over the name
// once written. A link at the name itself is replaced, never followed, so
// nothing outside the named place is ever written. The file is not synced:
// waiting for the disk would cost a run of thousands of files a fifth of its
// time, and a crash loses nothing that running again does not give back.
#ifndef KORVEX_PLATFORM_REPLACE_FILE_H
#define KORVEX_PLATFORM_REPLACE_FILE_H

#include <string_view>

namespace korvex {

// 0, or the errno of the step that failed; no temporary file is left.
int replace_file(const char* path, std::string_view bytes);

}  // namespace korvex

#endif  // KORVEX_PLATFORM_REPLACE_FILE_H

// Result codes of the record database. Every operation that can fail
// answers 0 or one of these negative codes; the database never prints a
// failure, it returns one.
#ifndef KORVEX_ZRDB_RESULT_H
#define KORVEX_ZRDB_RESULT_H

namespace korvex {

inline constexpr int kZrOk = 0;
// The file cannot be opened or created, or no name was given.
inline constexpr int kZrCannotOpen = -1;
inline constexpr int kZrSeekFailed = -2;
// Reading failed, the data read is not what it must be (a damaged or foreign
// file), or the requested item does not exist.
inline constexpr int kZrReadFailed = -3;
// Writing failed, or an argument or the current state does not allow the
// operation.
inline constexpr int kZrWriteFailed = -4;
// No memory for a data buffer, even after evicting every unpinned one.
inline constexpr int kZrNoMemory = -5;

}  // namespace korvex

#endif  // KORVEX_ZRDB_RESULT_H

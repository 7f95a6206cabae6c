// Name matching for directory searches. The rules stand in for the DOS
// find-first conventions on a system whose names have no 8.3 form:
//   `*` matches any run of characters and `?` exactly one, ignoring ASCII
//   letter case; "*.*" matches every name, with or without a dot; a name
//   beginning with "." is hidden and is matched by a wildcard pattern only
//   when the pattern begins with "." too; a pattern without wildcards names
//   one entry and matches only that exact name, letter case included.
#ifndef KORVEX_PLATFORM_WILDCARD_H
#define KORVEX_PLATFORM_WILDCARD_H

#include <string_view>

namespace korvex {

bool has_wildcards(std::string_view pattern);

bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace korvex

#endif  // KORVEX_PLATFORM_WILDCARD_H

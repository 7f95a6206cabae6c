// index_stats: how the paths of an index file spread over its hash buckets,
// and what that means for a lookup.
//
//   index_stats INDEXFILE
//
// Prints the records, the buckets in use, the longest bucket list, the mean
// list length over the buckets in use and as a lookup meets it (a stored
// path lies in a long list more often than in a short one), and the
// candidates a lookup judges: a stored path those before it and itself, an
// absent path of the same spread its whole list. Each candidate costs one
// look at its record's first bytes in memory.
#include <cstdio>

#include "zrdb/zrdata.h"

namespace korvex::bench {
namespace {

int run(const char* name) {
  AllocFile file;
  HashIndex index;
  if (file.open(name, kZrModeReadOnly) != kZrOk || index.attach(file, file.read_root()) != kZrOk) {
    std::fprintf(stderr, "index_stats: %s is no index file\n", name);
    return 1;
  }
  const int32_t buckets = index.count();
  long long records = 0, used = 0, longest = 0, squares = 0;
  for (int32_t b = 0; b < buckets; ++b) {
    ListRecord list;
    if (list.attach(file, index.get(b)) != kZrOk) continue;
    const long long n = list.count();
    if (n == 0) continue;
    records += n;
    ++used;
    squares += n * n;
    if (n > longest) longest = n;
  }
  const double per_record = records > 0 ? 1.0 / static_cast<double>(records) : 0;
  std::printf("records %lld, buckets %d, in use %lld, longest list %lld\n", records, buckets, used,
              longest);
  std::printf("mean list length: %.1f over the buckets in use, %.1f as a lookup meets it\n",
              used > 0 ? static_cast<double>(records) / static_cast<double>(used) : 0,
              static_cast<double>(squares) * per_record);
  std::printf("candidates judged: %.1f by a stored path, %.1f by an absent one\n",
              (static_cast<double>(squares) + static_cast<double>(records)) / 2 * per_record,
              static_cast<double>(squares) * per_record);
  return 0;
}

}  // namespace
}  // namespace korvex::bench

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: index_stats INDEXFILE\n");
    return 2;
  }
  return korvex::bench::run(argv[1]);
}

// make_corpus: writes the benchmark corpus, a tree of N MIDI files that is
// the same for the same seed and count.
//
//   make_corpus [-seed S] [-damaged PERCENT] [-small | -bytes B] N DIR
//
// Layout: groups of 100 files; ten groups make one artist directory, the
// first group lying in the artist directory itself and the others in album
// subdirectories, the last of them nested one level deeper. Sizes follow a
// table of size classes from 2 KB to 400 KB (about 33 KB on average, most
// files between 8 and 64 KB), or with -small from 1 to 4 KB, so that a
// million files stay in the page cache. A share of the files is damaged.
// With -bytes every file is B bytes long: empty for 0, otherwise (30 to
// 157) a sound file of one track that holds one text event, so that the
// cost of a file beside its reading shows. The file
// DIR/.corpus (hidden, so the walks skip it) records what was made, and a
// second call with the same arguments on a complete corpus does nothing;
// any other non-empty DIR is refused rather than mixed with.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "midigen.h"
#include "rng.h"

namespace korvex::bench {
namespace {

constexpr int kGroupSize = 100;
constexpr int kGroupsPerArtist = 10;

struct SizeClass {
  uint32_t percent;
  uint32_t low;
  uint32_t high;
};
const SizeClass kSizeClasses[] = {
    {22, 2000, 8000},   {22, 8000, 16000},  {25, 16000, 32000},
    {20, 32000, 64000}, {9, 64000, 128000}, {2, 128000, 400000},
};

constexpr int kSmallLow = 1024;
constexpr int kSmallHigh = 4096;

size_t pick_size(Rng& rng, bool small) {
  if (small) return rng.between(kSmallLow, kSmallHigh);
  uint32_t roll = rng.below(100);
  for (const SizeClass& c : kSizeClasses) {
    if (roll < c.percent) return rng.between(static_cast<int>(c.low), static_cast<int>(c.high));
    roll -= c.percent;
  }
  return kSizeClasses[0].low;
}

Damage pick_damage(Rng& rng, uint32_t damaged_percent) {
  if (rng.below(100) >= damaged_percent) return Damage::none;
  const Damage kinds[] = {Damage::truncated, Damage::garbage_after_end, Damage::bad_status};
  return kinds[rng.below(3)];
}

const char* pick_extension(Rng& rng) {
  const uint32_t roll = rng.below(100);
  return roll < 85 ? ".mid" : roll < 95 ? ".MID" : ".kar";
}

std::string group_directory(const std::string& root, int group) {
  char name[64];
  const int artist = group / kGroupsPerArtist;
  const int album = group % kGroupsPerArtist;
  if (album == 0) {
    std::snprintf(name, sizeof name, "/artist%03d", artist);
  } else if (album == kGroupsPerArtist - 1) {
    std::snprintf(name, sizeof name, "/artist%03d/album%02d/bonus", artist, album - 1);
  } else {
    std::snprintf(name, sizeof name, "/artist%03d/album%02d", artist, album);
  }
  return root + name;
}

constexpr long kLeastSoundBytes = 30;  // header, track header, empty text, end of track
constexpr long kMostSoundBytes = 157;  // a text length that takes one byte

// A sound format 0 file of exactly `bytes` bytes, or an empty one.
Bytes fixed_size_song(long bytes) {
  if (bytes == 0) return {};
  const auto text = static_cast<uint8_t>(bytes - kLeastSoundBytes);
  const uint32_t track = 8u + text;
  Bytes song = {'M',
                'T',
                'h',
                'd',
                0,
                0,
                0,
                6,
                0,
                0,
                0,
                1,
                0,
                96,
                'M',
                'T',
                'r',
                'k',
                static_cast<uint8_t>(track >> 24),
                static_cast<uint8_t>(track >> 16),
                static_cast<uint8_t>(track >> 8),
                static_cast<uint8_t>(track),
                0,
                0xFF,
                0x01,
                text};
  song.insert(song.end(), text, 't');
  song.insert(song.end(), {0, 0xFF, 0x2F, 0});
  return song;
}

bool make_directories(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool write_file(const std::string& path, const Bytes& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

std::string stamp_text(uint64_t seed, uint32_t damaged, bool small, long bytes, long count) {
  char text[128];
  char fixed[32] = "";
  if (bytes >= 0) std::snprintf(fixed, sizeof fixed, " bytes %ld", bytes);
  std::snprintf(text, sizeof text, "seed %llu damaged %u%s%s files %ld\n",
                static_cast<unsigned long long>(seed), damaged, small ? " small" : "", fixed,
                count);
  return text;
}

bool already_made(const std::string& stamp_path, const std::string& stamp) {
  std::FILE* in = std::fopen(stamp_path.c_str(), "rb");
  if (in == nullptr) return false;
  char text[128] = {};
  const size_t got = std::fread(text, 1, sizeof text - 1, in);
  std::fclose(in);
  return stamp == std::string(text, got);
}

bool empty_or_missing(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return errno == ENOENT;
  bool empty = true;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(dir);
  return empty;
}

int usage() {
  std::fprintf(stderr,
               "usage: make_corpus [-seed S] [-damaged PERCENT] [-small | -bytes B] N DIR\n");
  return 2;
}

int run(int argc, char** argv) {
  uint64_t seed = 1;
  uint32_t damaged = 3;
  bool small = false;
  long bytes = -1;  // any size
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "-small") == 0) {
      small = true;
    } else if (std::strcmp(argv[i], "-bytes") == 0) {
      bytes = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "-seed") == 0) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "-damaged") == 0) {
      damaged = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      return usage();
    }
  }
  const bool fixed = bytes >= 0;
  if (argc - i != 2 || damaged > 100 || (fixed && small) ||
      (fixed && bytes != 0 && (bytes < kLeastSoundBytes || bytes > kMostSoundBytes))) {
    return usage();
  }
  const long count = std::strtol(argv[i], nullptr, 10);
  std::string root = argv[i + 1];
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (count <= 0) return usage();

  const std::string stamp_path = root + "/.corpus";
  const std::string stamp = stamp_text(seed, damaged, small, bytes, count);
  if (already_made(stamp_path, stamp)) return 0;
  if (!empty_or_missing(root)) {
    std::fprintf(stderr, "make_corpus: %s is not empty and holds no corpus of these arguments\n",
                 root.c_str());
    return 1;
  }

  std::string directory;
  for (long n = 0; n < count; ++n) {
    const int group = static_cast<int>(n / kGroupSize);
    if (n % kGroupSize == 0) {
      directory = group_directory(root, group);
      if (!make_directories(directory)) {
        std::perror(directory.c_str());
        return 1;
      }
    }
    Rng rng(item_seed(seed, static_cast<uint64_t>(n)));
    const size_t size = pick_size(rng, small);
    const Damage damage = pick_damage(rng, damaged);
    const Bytes song = fixed ? fixed_size_song(bytes) : make_song(rng, size, Texture::song, damage);
    // One draw per statement: the order in which a call's arguments are
    // evaluated differs between compilers, and so would the corpus.
    const char* stem = rng.percent(50) ? "song" : "Track";
    const char* extension = pick_extension(rng);
    char name[64];
    std::snprintf(name, sizeof name, "/%s-%06ld%s", stem, n, extension);
    if (!write_file(directory + name, song)) {
      std::perror((directory + name).c_str());
      return 1;
    }
  }
  return write_file(stamp_path, Bytes(stamp.begin(), stamp.end())) ? 0 : 1;
}

}  // namespace
}  // namespace korvex::bench

int main(int argc, char** argv) { return korvex::bench::run(argc, argv); }

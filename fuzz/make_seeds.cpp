// Writes the seed corpora of the fuzz targets, all made by korvex's own
// code: MIDI files built here and the example files for the checker,
// index files written by korvex's own cache for the index target.
//
//   make_seeds <output folder> [<examples folder>]
//
// makes <output>/checker and <output>/index. The structure-aware target
// needs no seeds: any bytes compose a file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_builder.h"
#include "index/verdict_index.h"
#include "judge/midichecker.h"
#include "support/smf_builder.h"

namespace {

namespace fs = std::filesystem;
using test_support::be16;
using test_support::be32;
using test_support::bytes;
using test_support::Smf;

// Delta 0, then meta event 2F with a length of 0. melody() leaves this event off, so the format1
// entry appends it by hand when it passes the melody to Smf::track.
const std::string kEndOfTrack = bytes({0x00, 0xFF, 0x2F, 0x00});

// Tempo, a 4/4 time signature, a key signature, a text, a program and
// three notes under running status.
std::string melody() {
  // The tempo bytes 07 A1 20 make 500000 microseconds per quarter, or 120 quarters a minute. In
  // the key signature FD is -3, three flats, and 01 is minor. The length byte 04 must match the
  // four letters of "Lead".
  std::string events = bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) +
                       bytes({0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}) +
                       bytes({0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01}) +
                       bytes({0x00, 0xFF, 0x03, 0x04}) + "Lead" + bytes({0x00, 0xC0, 0x05});
  // Each note gives status 0x90 once. Its release comes 0x60 = 96 ticks later, leaves the status
  // out and is a note-on of velocity 0. The notes therefore start at ticks 0, 96 and 192, and the
  // last ends at 288.
  for (int note : {60, 64, 67}) events += bytes({0x00, 0x90, note, 100, 0x60, note, 0});
  return events;
}

// Pairs of file name and content. The names become files in one folder, so they must stay
// distinct: write_file truncates, and a repeated name would replace the earlier seed.
std::vector<std::pair<std::string, std::string>> midi_fixtures() {
  // The length 8B 5C is a quantity of seven-bit groups: 0x0B * 128 + 0x5C = 1408 + 92 = 1500,
  // exactly the run of x that follows. Changing one means changing the other.
  const std::string long_text = bytes({0x00, 0xFF, 0x01, 0x8B, 0x5C}) + std::string(1500, 'x');
  // 8B 5D is 1501, one more than the filler, because a system exclusive length also counts the
  // closing F7.
  const std::string long_sysex =
      bytes({0x00, 0xF0, 0x8B, 0x5D}) + std::string(1500, 0x11) + bytes({0xF7});
  // Most entries depend on numbers chosen by hand. Division 0xE728 is the SMPTE form: 0xE7 is -25,
  // for 25 frames a second, and 0x28 is 40 ticks a frame. cut-short claims 400 track bytes but
  // holds only the melody. sysex-wrong-length claims 9 bytes where the message has 5. The delta 8F
  // FF FF 7F in large-pause is 33554431 ticks.
  return {
      {"clean.mid", Smf::single_track(melody())},
      {"format1.mid", Smf::header(1, 3, 480) + Smf::track(melody() + kEndOfTrack) +
                          Smf::track(bytes({0x00, 0xB1, 0x07, 0x64, 0x00, 0x91, 0x40, 0x40, 0x81,
                                            0x00, 0x81, 0x40, 0x00})) +
                          Smf::empty_track()},
      {"format2.mid", Smf::header(2, 2, 96) + Smf::empty_track() + Smf::empty_track()},
      {"smpte-division.mid", Smf::single_track(melody(), 0xE728)},
      {"zero-division.mid", Smf::single_track(melody(), 0)},
      {"garbage-before-header.mid", std::string(128, 'g') + Smf::single_track(melody())},
      {"long-header.mid", Smf::header(0, 1, 96, 10) + Smf::empty_track()},
      {"short-header.mid", Smf::header(0, 1, 96, 4) + Smf::empty_track()},
      {"bad-format.mid", Smf::header(3, 1, 96) + Smf::empty_track()},
      {"wrong-type.mid", Smf::header(0, 2, 96) + Smf::empty_track() + Smf::empty_track()},
      {"missing-track.mid", Smf::header(1, 3, 96) + Smf::empty_track() + Smf::empty_track()},
      {"foreign-chunk.mid",
       Smf::header(1, 2, 96) + Smf::empty_track() + "XYZW" + be32(2) + "??" + Smf::empty_track()},
      {"cut-short.mid", Smf::header(0, 1, 96) + Smf::track(melody(), 400)},
      {"no-running-status.mid", Smf::single_track(bytes({0x00, 0x3C, 0x64}))},
      {"bad-note.mid", Smf::single_track(bytes({0x00, 0x90, 0xC8, 0x40, 0x00, 0x3C, 0xC8}))},
      {"illegal-command.mid", Smf::single_track(bytes({0x00, 0xF4, 0x00, 0xF9}))},
      {"system-messages.mid", Smf::single_track(bytes({0x00, 0xF2, 0x10, 0x20, 0x00, 0xF3, 0x01,
                                                       0x00, 0xF8, 0x00, 0xFE}))},
      {"pitch-bend-range.mid",
       Smf::single_track(bytes({0x00, 0xB0, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x0C, 0x00,
                                0x26, 0x00, 0x00, 0xE0, 0x00, 0x40}))},
      {"controllers.mid",
       Smf::single_track(bytes({0x00, 0xB0, 0x00, 0x01, 0x00, 0x20, 0x02, 0x00, 0xC0, 0x10,
                                0x00, 0xB0, 0x40, 0x7F, 0x00, 0x60, 0x00, 0x00, 0x61, 0x00,
                                0x00, 0x5B, 0x50, 0x00, 0xA0, 0x3C, 0x10, 0x00, 0xD0, 0x20}))},
      {"sysex-templates.mid",
       Smf::single_track(
           bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}) +
           bytes({0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}) +
           bytes({0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}) +
           bytes({0x00, 0xF7, 0x02, 0x01, 0xF7}))},
      {"sysex-wrong-length.mid",
       Smf::single_track(bytes({0x00, 0xF0, 0x09, 0x7E, 0x7F, 0x09, 0x01, 0xF7}))},
      {"endless-sysex.mid",
       Smf::header(0, 1, 96) + Smf::track(bytes({0x00, 0xF0, 0x03, 0x01, 0x02, 0x03}))},
      {"long-events.mid", Smf::single_track(long_text + long_sysex)},
      {"meta-kinds.mid",
       Smf::single_track(bytes({0x00, 0xFF, 0x00, 0x02, 0x00, 0x07, 0x00, 0xFF, 0x20, 0x01, 0x03,
                                0x00, 0xFF, 0x21, 0x01, 0x01, 0x00, 0xFF, 0x54, 0x05, 0x60, 0x00,
                                0x03, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0x03, 0x43, 0x7B, 0x00, 0x00,
                                0xFF, 0x05, 0x02, 0x4C, 0x61, 0x00, 0xFF, 0x60, 0x00}))},
      {"measure-too-short.mid",
       Smf::single_track(bytes({0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x87, 0x68, 0xFF,
                                0x58, 0x04, 0x03, 0x02, 0x18, 0x08}))},
      {"large-pause.mid",
       Smf::single_track(bytes({0x00, 0x90, 0x3C, 0x40, 0x8F, 0xFF, 0xFF, 0x7F, 0x3C, 0x00}))},
      {"garbage-after-tracks.mid", Smf::single_track(melody()) + "stray bytes"},
      {"xf-chunk.mid", Smf::single_track(melody()) + "XFIH" + be32(12) + std::string(12, '\0')},
      {"many-tracks.mid",
       [] {
         // The count declared here and the loop bound below must stay equal; with fewer tracks
         // than declared this would become another missing-track case.
         std::string file = Smf::header(1, 200, 96);
         for (int i = 0; i < 200; ++i) file += Smf::empty_track();
         return file;
       }()},
      {"riff-wrapped.rmi", "RIFF" + be32(0) + "RMIDdata" + be32(0) + Smf::single_track(melody())},
  };
}

// Replaces whatever stands at the path. Binary mode keeps bytes such as 0x0A and 0x0D as they are,
// which matters because the contents are not text.
void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // One test covers a file that did not open and an insertion that failed, since a stream that
  // fails to open keeps its fail state.
  if (!out) {
    std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Goes through the stream buffer, so zero bytes and white space are kept, which formatted reading
// would not do. A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Without an examples folder only the built fixtures are written. Folders that already exist are
// accepted, so the program can be run again over the same output.
void write_checker_seeds(const fs::path& folder, const char* examples) {
  fs::create_directories(folder);
  for (const auto& [name, content] : midi_fixtures()) write_file(folder / name, content);
  if (examples == nullptr) return;
  // The walk throws if the folder cannot be opened, and nothing here catches it, so a mistyped
  // examples path ends the program after the fixtures are written.
  for (const auto& entry : fs::recursive_directory_iterator(examples)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".py") continue;
    // The tree is flattened into one folder, so the name of the immediate parent is worked in:
    // broken/x.mid becomes example-broken-x.mid. The prefix keeps examples apart from the
    // fixtures, none of which starts with it.
    const std::string name = "example-" + entry.path().parent_path().filename().string() + "-" +
                             entry.path().filename().string();
    write_file(folder / name, read_file(entry.path()));
  }
}

// Two paths whose keys fall into the same of `buckets` buckets.
std::pair<std::string, std::string> colliding_paths(uint32_t buckets) {
  // One slot per bucket holds the first path that fell there, and an empty string marks a free
  // slot, which works because no generated path is empty. The paths all differ, so a second hit
  // must come after at most buckets + 1 of them and the loop ends. The count must not be 0, as it
  // is the divisor below.
  std::vector<std::string> seen(buckets);
  for (int i = 0;; ++i) {
    const std::string path = "SONGS/T" + std::to_string(i) + ".MID";
    std::string& first = seen[korvex::HashIndex::key_hash(path.c_str()) % buckets];
    if (!first.empty()) return {first, path};
    first = path;
  }
}

// A few verdicts, two of them in one bucket.
void store_results(korvex::CheckCache& cache, uint32_t buckets) {
  // The count passed in must be that of the index the cache has open; with another count the two
  // paths would in general land in different buckets.
  const auto [first, second] = colliding_paths(buckets);
  cache.add_result(first.c_str(), 1234, korvex::kNoVerdict, "");
  cache.add_result(second.c_str(), 99, 10, "missing midi header MThd");
  cache.add_result("A.KAR", 20, -10, "11 bytes garbage at end of file");
}

// korvex's own index: 64007 buckets, made by the cache on an empty file.
void write_korvex_index(const fs::path& path) {
  korvex::CheckCache cache;
  if (cache.open_cache(path.c_str(), korvex::kZrModeUpdate) != 0) {
    std::fprintf(stderr, "make_seeds: cannot make %s\n", path.c_str());
    std::exit(1);
  }
  store_results(cache, korvex::kCheckCacheBuckets);
}

// An index of the smallest size the database makes, 100 buckets: the
// cache uses whatever index the root names, and small files leave the
// fuzzer bytes that matter.
void write_small_index(const fs::path& path) {
  // Used both to create the index and to pick the colliding paths, so the two cannot drift apart.
  constexpr int32_t kBuckets = 100;
  {
    // This inner scope ends the file and the index before the cache opens the same path by name.
    // The index is declared second and so is destroyed first, while its file still exists.
    korvex::AllocFile file;
    korvex::HashIndex index;
    // The order of the tests matters: the index is created in the opened file, and its position is
    // asked for only once it has been created. The first result other than 0 skips the remaining
    // steps.
    if (file.open(path.c_str(), korvex::kZrModeUpdate) != 0 || index.create(file, kBuckets) != 0 ||
        file.write_root(index.position()) != 0) {
      std::fprintf(stderr, "make_seeds: cannot make %s\n", path.c_str());
      std::exit(1);
    }
  }
  korvex::CheckCache cache;
  cache.open_cache(path.c_str(), korvex::kZrModeUpdate);
  store_results(cache, kBuckets);
}

// The seeds range from no bytes at all to a full index. The header-only one is 7 + 4 + 8 = 19
// bytes long, the same number its middle four bytes hold in little-endian order; its explicit
// length of 7 keeps the zero byte after ZRFILE.
void write_index_seeds(const fs::path& folder) {
  fs::create_directories(folder);
  // Nothing is inserted, yet the file appears, because opening it for writing creates it.
  write_file(folder / "empty.zr", "");
  // A header alone (root 0): the cache makes its index in it.
  write_file(folder / "header-only.zr",
             std::string("ZRFILE\0", 7) + bytes({19, 0, 0, 0}) + std::string(8, '\0'));
  write_small_index(folder / "small-index.zr");
  write_korvex_index(folder / "korvex-index.zr");
}

// Small archives of each format and compression, each of a sound and a
// broken MIDI file, a directory and a member of no MIDI file.
void write_archive_seeds(const fs::path& folder) {
  fs::create_directories(folder);
  const std::string song = test_support::Smf::single_track(bytes({0x00, 0x90, 0x3C, 0x40}));
  // Container and compression are separate libarchive settings. The zip and 7z rows name no
  // filter, as those formats compress inside the container.
  const struct {
    const char* name;
    int format;
    int filter;
  } kArchives[] = {
      {"a.tar", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE},
      {"a.pax.tar.gz", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP},
      {"a.tar.bz2", ARCHIVE_FORMAT_TAR_GNUTAR, ARCHIVE_FILTER_BZIP2},
      {"a.tar.xz", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_XZ},
      {"a.tar.zst", ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_ZSTD},
      {"a.zip", ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE},
      {"a.7z", ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE},
      {"a.cpio", ARCHIVE_FORMAT_CPIO_POSIX, ARCHIVE_FILTER_NONE},
      {"a.ar", ARCHIVE_FORMAT_AR_GNU, ARCHIVE_FILTER_NONE},
  };
  for (const auto& archive : kArchives) {
    // A fresh builder serves each row. The directory is added ahead of the files in it, and in the
    // archive target it takes the branch that skips data. Cutting three bytes off the song makes
    // b.mid end before its track does.
    write_file(folder / archive.name, test_support::ArchiveBuilder(archive.format)
                                          .filter(archive.filter)
                                          .add("d", "", AE_IFDIR)
                                          .add("d/a.mid", song)
                                          .add("d/b.mid", song.substr(0, song.size() - 3))
                                          .add("notes.txt", "no MIDI file")
                                          .bytes());
  }
}

}  // namespace

// Returns 2 for a wrong number of arguments; a seed that cannot be written ends the program with 1
// from within the helpers.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_seeds <output folder> [<examples folder>]\n");
    return 2;
  }
  const fs::path output = argv[1];
  // The three calls fill sibling folders and share nothing, so their order is free. A null pointer
  // stands for an examples folder not given.
  write_checker_seeds(output / "checker", argc == 3 ? argv[2] : nullptr);
  write_index_seeds(output / "index");
  write_archive_seeds(output / "archive");
  return 0;
}

/*
 * Builds small archives in memory, sometimes damages their bytes, and checks what ArchiveReader
 * reports for them. The table-driven test passes each case through read_all, which writes the
 * content to a temporary file, walks it with one reader and condenses the walk into a single
 * string to compare with the expected log. The second test walks a zip in file order, notes each
 * header's offset, and then fetches members by offset alone with read_member_at. In both, the
 * reader lives in an inner scope, so it is destroyed before the descriptor it was opened on is
 * closed.
 */
#include "archive/archive_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_builder.h"
#include "support/smf_builder.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using test_support::ArchiveBuilder;
using test_support::bytes;
using test_support::Smf;
using test_support::TempDir;

// The eight bytes given here come out as a file of 34 bytes, which is the size the expected logs
// show for members holding it. Changing the song changes those sizes and also the CRC values
// quoted in the zip case.
const std::string kSong =
    Smf::single_track(bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40}));

// Bytes no compressor shrinks, so that an archive of them is as long as
// they are and can be cut where a test wants.
std::string noise(size_t length, uint32_t seed) {
  std::string out(length, '\0');
  for (char& c : out) {
    // Unsigned 32-bit arithmetic wraps, so the same seed gives the same bytes on every platform.
    seed = seed * 1664525 + 1013904223;
    // The top byte is taken because the low bits of such a generator repeat after short periods,
    // which a compressor could exploit.
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// What reading the archive at `content` finds, as one string: each regular
// member "name:size", each other one "name:skipped", then "end" or
// "damaged: REASON"; "no archive" when it is none.
std::string read_all(const std::string& content) {
  TempDir dir;
  const std::string path = dir.write("archive", content);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this function
  // must return a string.
  EXPECT_GE(fd, 0);
  std::string log;
  {
    const std::unique_ptr<ArchiveReader> reader = ArchiveReader::open(fd);
    if (reader == nullptr) {
      log = "no archive";
    } else {
      ArchiveMember member;
      std::string data;
      for (;;) {
        const ArchiveReader::Next next = reader->next(member);
        if (next == ArchiveReader::Next::end) {
          log += "end";
          break;
        }
        if (next == ArchiveReader::Next::damaged) {
          log += "damaged: " + reader->reason();
          break;
        }
        if (!member.regular) {
          log += member.path + ":skipped ";
          if (!reader->skip_data()) {
            log += "damaged: " + reader->reason();
            break;
          }
          continue;
        }
        // The limit is far above the largest member built here, 200000 bytes. A result other than
        // read is logged as damage, too_large included.
        if (reader->read_data(data, INT32_MAX) != ArchiveReader::Data::read) {
          log += "damaged: " + reader->reason();
          break;
        }
        // The size logged is that of the data actually delivered, not one the header claims.
        log += member.path + ":" + std::to_string(data.size()) + " ";
      }
    }
  }
  close(fd);
  return log;
}

// The offset of the `count`th occurrence of `what` in `text`.
size_t find_nth(const std::string& text, const std::string& what, int count) {
  // Counting starts at 1, and the text must hold at least that many occurrences. For a count of 2,
  // the first search starts at 0 and the second one byte past the first hit.
  size_t at = 0;
  for (int i = 0; i < count; ++i) at = text.find(what, i == 0 ? 0 : at + 1);
  return at;
}

// In the tar the 34 bytes of a.mid follow a 512-byte header and are padded to 512, so the second
// header starts at 1024. The bad checksum case relies on that offset.
std::string tar_of_three() {
  return ArchiveBuilder(ARCHIVE_FORMAT_TAR_USTAR)
      .add("a.mid", kSong)
      .add("b.bin", noise(20000, 1))
      .add("c.mid", kSong)
      .bytes();
}

std::string zip_of_three(const std::string& option = "") {
  return ArchiveBuilder(ARCHIVE_FORMAT_ZIP)
      .option(option)
      .add("a.mid", kSong)
      .add("b.bin", noise(20000, 1))
      .add("c.mid", kSong)
      .bytes();
}

struct Case {
  const char* what;
  // A function, so that each archive is built when its case runs, inside the test, and not while
  // the table is initialized.
  std::function<std::string()> content;
  std::string log;
};

const Case kCases[] = {
    // What is no archive stays a file: korvex judges it as it is.
    {"a MIDI file", [] { return kSong; }, "no archive"},
    {"an empty file", [] { return std::string(); }, "no archive"},
    {"zeros, which a tar reader takes for the end of an empty archive",
     [] { return std::string(4096, '\0'); }, "no archive"},
    {"noise", [] { return noise(5000, 7); }, "no archive"},
    {"text", [] { return std::string("MThd is a MIDI file's first tag\n"); }, "no archive"},
    {"a gzip'd MIDI file, no archive inside",
     [] {
       return ArchiveBuilder(ARCHIVE_FORMAT_RAW)
           .filter(ARCHIVE_FILTER_GZIP)
           .add("x", kSong)
           .bytes();
     },
     "no archive"},

    // Whole archives: members in their order, the others passed over.
    {"a tar", tar_of_three, "a.mid:34 b.bin:20000 c.mid:34 end"},
    {"a zip", [] { return zip_of_three(); }, "a.mid:34 b.bin:20000 c.mid:34 end"},
    {"a tar.gz with a directory, a link and an empty member",
     [] {
       return ArchiveBuilder(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED)
           .filter(ARCHIVE_FILTER_GZIP)
           .add("dir", "", AE_IFDIR)
           .add("dir/a.mid", kSong)
           .add("dir/link.mid", "", AE_IFLNK)
           .add("dir/empty.mid", "")
           .bytes();
     },
     "dir/:skipped dir/a.mid:34 dir/link.mid:skipped dir/empty.mid:0 end"},
    {"a tar.xz",
     [] {
       return ArchiveBuilder(ARCHIVE_FORMAT_TAR_USTAR)
           .filter(ARCHIVE_FILTER_XZ)
           .add("a.mid", kSong)
           .bytes();
     },
     "a.mid:34 end"},
    {"a tar.zst",
     [] {
       return ArchiveBuilder(ARCHIVE_FORMAT_TAR_USTAR)
           .filter(ARCHIVE_FILTER_ZSTD)
           .add("a.mid", kSong)
           .bytes();
     },
     "a.mid:34 end"},
    {"a 7z", [] { return ArchiveBuilder(ARCHIVE_FORMAT_7ZIP).add("a.mid", kSong).bytes(); },
     "a.mid:34 end"},
    {"a cpio", [] { return ArchiveBuilder(ARCHIVE_FORMAT_CPIO_POSIX).add("a.mid", kSong).bytes(); },
     "a.mid:34 end"},

    // Damage ends the reading with libarchive's reason, after the members
    // read before it.
    {"a tar.gz cut short in its second member",
     [] {
       const std::string whole = ArchiveBuilder(ARCHIVE_FORMAT_TAR_USTAR)
                                     .filter(ARCHIVE_FILTER_GZIP)
                                     .add("a.mid", kSong)
                                     .add("b.bin", noise(200000, 1))
                                     .add("c.mid", kSong)
                                     .bytes();
       // The noise hardly shrinks under gzip, so it makes up nearly all of the compressed bytes.
       // Half of them therefore ends inside b.bin, well after a.mid; with compressible data the
       // cut could fall elsewhere.
       return whole.substr(0, whole.size() / 2);
     },
     "a.mid:34 damaged: truncated gzip input"},
    {"a tar.gz cut short in its first bytes",
     [] {
       const std::string whole = ArchiveBuilder(ARCHIVE_FORMAT_TAR_USTAR)
                                     .filter(ARCHIVE_FILTER_GZIP)
                                     .add("a.mid", kSong)
                                     .bytes();
       // Forty bytes keep the gzip header but too little data for a first member, so the log
       // starts with the damage. The result still differs from "no archive".
       return whole.substr(0, 40);
     },
     "damaged: truncated gzip input"},
    {"a tar whose second header has a bad checksum",
     [] {
       std::string tar = tar_of_three();
       // The name is "b.bin", so this turns its "i" (0x69) into "I" (0x49). The stored checksum
       // stays as it was and no longer matches the header's sum.
       tar[512 + 512 + 3] ^= 0x20;  // a byte of the second header's name
       return tar;
     },
     "a.mid:34 damaged: Damaged tar archive"},
    {"a tar whose last member's header claims more data than there is",
     [] {
       std::string tar =
           ArchiveBuilder(ARCHIVE_FORMAT_TAR_USTAR).add("a.mid", kSong).add("b.mid", kSong).bytes();
       // The size field of the second header, octal, and its checksum made to match.
       const size_t header = 1024;
       // Eleven octal digits reading 100000, which is 32768 bytes, replace the true size of 34.
       // The field's twelfth byte is left alone.
       std::memcpy(&tar[header + 124], "00000100000", 11);
       unsigned sum = 0;
       // A tar checksum is summed with its own eight bytes taken as spaces, so they must be
       // blanked before the loop. Without a matching sum the reader would report a damaged header
       // instead of the truncation meant here.
       std::memset(&tar[header + 148], ' ', 8);
       for (size_t i = 0; i < 512; ++i) sum += static_cast<unsigned char>(tar[header + i]);
       char field[8];
       std::snprintf(field, sizeof field, "%06o", sum);
       // Six digits and the NUL are copied, seven bytes; the eighth keeps the space set above,
       // which is the field's usual ending.
       std::memcpy(&tar[header + 148], field, 7);
       // Keeps 2560 bytes: everything up to the second header, the header itself, and 1024 bytes
       // after it where 32768 are claimed.
       return tar.substr(0, header + 512 + 1024);
     },
     "a.mid:34 damaged: Truncated tar archive"},
    {"a zip whose second member fails its CRC",
     [] {
       std::string zip = ArchiveBuilder(ARCHIVE_FORMAT_ZIP)
                             .option("zip:compression=store")
                             .add("a.mid", kSong)
                             .add("b.mid", kSong)
                             .bytes();
       // Each song holds one "MTrk", so the second is in b.mid. It can be found only because the
       // members are stored uncompressed. Flipping one bit leaves the length and the recorded CRC
       // unchanged, so the checksum alone gives the damage away.
       zip[find_nth(zip, "MTrk", 2)] ^= 1;
       return zip;
     },
     "a.mid:34 damaged: ZIP bad CRC: 0xfdb8d3d8 should be 0x98dfe89e"},
    {"a zip whose member is encrypted", [] { return zip_of_three("zip:encryption=zipcrypt"); },
     "damaged: Passphrase required for this entry"},
    {"a zip whose second member has a compression libarchive does not know",
     [] {
       std::string zip = ArchiveBuilder(ARCHIVE_FORMAT_ZIP)
                             .option("zip:compression=store")
                             .add("a.mid", kSong)
                             .add("b.mid", kSong)
                             .bytes();
       // The method field of the second local header and of its central
       // directory entry: 2, "reduced", which libarchive does not undo.
       zip[find_nth(zip, "PK\x03\x04", 2) + 8] = 2;
       // The central entry has one more two-byte version field before the method than the local
       // header, hence 10 here and 8 there. Both copies are changed so that they agree.
       zip[find_nth(zip, "PK\x01\x02", 2) + 10] = 2;
       return zip;
     },
     "a.mid:34 damaged: Unsupported ZIP compression method (2: reduced-1)"},
};

TEST(ArchiveReader, ReadsArchivesAndStopsAtDamage) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A non-fatal check, so one failing case does not keep the later ones from running.
    EXPECT_EQ(read_all(c.content()), c.log);
  }
}

// A zip walked in file order tells where each member's header lies, and
// each member is then read from there alone, in any order.
TEST(ArchiveReader, ReadsZipMembersApartFromTheirHeaders) {
  const std::string noise_member = noise(20000, 1);
  for (const char* option : {"", "zip:compression=store"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    const std::string path = dir.write("a.zip", ArchiveBuilder(ARCHIVE_FORMAT_ZIP)
                                                    .option(option)
                                                    .add("a.mid", kSong)
                                                    .add("b.bin", noise_member)
                                                    .bytes());
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
      const auto reader = ArchiveReader::open(fd, ArchiveReader::Reading::zip_in_file_order);
      ASSERT_NE(reader, nullptr);
      std::vector<std::pair<std::string, int64_t>> headers;
      ArchiveMember member;
      // The loop also stops on damage, so the count of two headers checked below is what shows
      // that the walk got through the whole zip.
      while (reader->next(member) == ArchiveReader::Next::member) {
        headers.emplace_back(member.path, reader->header_offset());
        ASSERT_TRUE(reader->skip_data());
      }
      ASSERT_EQ(headers.size(), 2u);
      std::string data;
      std::string reason;
      // The second member is read before the first, so success cannot depend on going forward
      // through the file.
      EXPECT_EQ(
          ArchiveReader::read_member_at(fd, headers[1].second, "b.bin", data, INT32_MAX, reason),
          ArchiveReader::Data::read);
      EXPECT_EQ(data, noise_member);
      EXPECT_EQ(
          ArchiveReader::read_member_at(fd, headers[0].second, "a.mid", data, INT32_MAX, reason),
          ArchiveReader::Data::read);
      EXPECT_EQ(data, kSong);
      // A member asked for under another name is not read.
      EXPECT_EQ(
          ArchiveReader::read_member_at(fd, headers[0].second, "b.bin", data, INT32_MAX, reason),
          ArchiveReader::Data::damaged);
      // The offset itself is good, as the read of "a.mid" from it has just shown; the name alone
      // makes this one fail.
      EXPECT_EQ(reason, "a member is not where it was");
      // Nor is one whose data goes beyond the limit.
      EXPECT_EQ(ArchiveReader::read_member_at(fd, headers[1].second, "b.bin", data, 1000, reason),
                ArchiveReader::Data::too_large);
      // The member has 20000 bytes against a limit of 1000, and the caller's string must come back
      // empty, with no first part of the data in it.
      EXPECT_EQ(data, "");
    }
    close(fd);
  }
}

}  // namespace
}  // namespace korvex

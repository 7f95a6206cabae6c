/*
 * Checks what BlockFile returns, where it leaves its position and which bytes end up on disk,
 * using small files that each test makes under a path of its own. Most tests drive one BlockFile
 * through a run of calls in which each result depends on the position and mode left by the call
 * before, so the order of the lines matters. Contents are compared through read_file after close,
 * when nothing written can still be waiting in the stream. The write watch is static and so shared
 * by all BlockFile objects; the last test sets it and has to clear it again.
 */
#include "zrdb/blockfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "zrdb_test_files.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::read_file;
using testing::write_file;

class BlockFileTest : public testing::ScratchDir {};

TEST_F(BlockFileTest, OpenModes) {
  BlockFile file;
  EXPECT_EQ(file.mode(), kZrModeClosed);
  EXPECT_EQ(file.open(nullptr, kZrModeUpdate), kZrCannotOpen);

  const std::string missing = path("missing.idx");
  EXPECT_EQ(file.open(missing.c_str(), kZrModeReadOnly), kZrCannotOpen)
      << "read-only never creates";
  EXPECT_FALSE(std::filesystem::exists(missing));

  const std::string created = path("created.idx");
  ASSERT_EQ(file.open(created.c_str(), kZrModeUpdate), kZrOk);
  EXPECT_EQ(file.mode(), kZrModeUpdate);
  EXPECT_TRUE(std::filesystem::exists(created));
  EXPECT_EQ(file.length(), 0) << "update mode creates an empty file";

  // Mode 0 after an update open only takes the name: the stream stays.
  const std::string other = path("other.idx");
  EXPECT_EQ(file.open(other.c_str(), kZrModeClosed), kZrOk);
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.mode(), kZrModeUpdate);
  EXPECT_STREQ(file.name(), other.c_str());

  // A refused mode is not harmless to a file already open: the call fails and the earlier stream
  // is gone too, so a caller cannot carry on with it.
  EXPECT_EQ(file.open(created.c_str(), 3), kZrCannotOpen);
  EXPECT_FALSE(file.is_open()) << "the old stream is closed before the mode is looked at";
}

TEST_F(BlockFileTest, SetModeReopensTheStoredName) {
  const std::string name = path("modes.idx");
  write_file(name, {1, 2, 3});
  BlockFile file;
  ASSERT_EQ(file.open(name.c_str(), kZrModeReadOnly), kZrOk);
  EXPECT_EQ(file.write_byte(9), kZrWriteFailed);
  // Asking for the mode the file already has succeeds, even straight after a refused write.
  EXPECT_EQ(file.set_mode(kZrModeReadOnly), kZrOk);

  ASSERT_EQ(file.set_mode(kZrModeUpdate), kZrOk);
  EXPECT_EQ(file.mode(), kZrModeUpdate);
  EXPECT_EQ(file.length(), 3) << "r+b keeps the contents";
  // Only offset 1 is overwritten, which turns 1, 2, 3 into 1, 9, 3 and shows that the reopened
  // stream neither truncates nor appends.
  EXPECT_EQ(file.seek(1), kZrOk);
  EXPECT_EQ(file.write_byte(9), kZrOk);
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(file.mode(), kZrModeUpdate) << "close leaves the mode";
  EXPECT_EQ(read_file(name), (Bytes{1, 9, 3}));
}

TEST_F(BlockFileTest, WriteRefusedReadOnlyLeavesFileUntouched) {
  const std::string name = path("ro.idx");
  write_file(name, {'a', 'b'});
  BlockFile file;
  ASSERT_EQ(file.open(name.c_str(), kZrModeReadOnly), kZrOk);
  const uint8_t bytes[] = {'x', 'y', 'z'};
  // Each writing call starts at offset 0 of a two-byte file, so any byte let through would change
  // the contents or the length compared below.
  EXPECT_EQ(file.write(bytes, sizeof bytes), kZrWriteFailed);
  EXPECT_EQ(file.write_string("text"), kZrWriteFailed);
  EXPECT_EQ(file.fill(0, 10), kZrWriteFailed);
  file.close();
  EXPECT_EQ(read_file(name), (Bytes{'a', 'b'}));
}

TEST_F(BlockFileTest, ClosedFileAnswersCodes) {
  BlockFile file;
  uint8_t byte = 0;
  EXPECT_EQ(file.seek(0), kZrSeekFailed);
  EXPECT_EQ(file.tell(), 0);
  EXPECT_EQ(file.length(), 0);
  EXPECT_EQ(file.read(&byte, 1), kZrReadFailed);
  EXPECT_EQ(file.write(&byte, 1), kZrWriteFailed);
  // The value readers have no room for an error code: 0 here means no file, and it is also what a
  // stored zero gives.
  EXPECT_EQ(file.read_long(), 0);
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(file.set_mode(kZrModeUpdate), kZrCannotOpen) << "no name stored";
}

TEST_F(BlockFileTest, SeekTellAndLength) {
  const std::string name = path("seek.idx");
  BlockFile file;
  ASSERT_EQ(file.open(name.c_str(), kZrModeUpdate), kZrOk);
  EXPECT_EQ(file.seek(-1), kZrSeekFailed);
  // Seeking moves the position alone. The length stays 0 until the byte written at offset 100
  // makes it 101.
  ASSERT_EQ(file.seek(100), kZrOk) << "past the end is accepted";
  EXPECT_EQ(file.tell(), 100);
  EXPECT_EQ(file.length(), 0);
  EXPECT_EQ(file.tell(), 100) << "length keeps the position";
  EXPECT_EQ(file.write_byte(7), kZrOk);
  EXPECT_EQ(file.length(), 101) << "the write extended the file";
  EXPECT_EQ(file.tell(), 101);
}

TEST_F(BlockFileTest, LittleEndianValues) {
  const std::string name = path("values.idx");
  BlockFile file;
  ASSERT_EQ(file.open(name.c_str(), kZrModeUpdate), kZrOk);
  // Low byte first, -2 is stored as FE FF FF FF and 0xBEEF as EF BE; the four writes take 4 + 2 +
  // 1 + 4 = 11 bytes.
  EXPECT_EQ(file.write_long(-2), kZrOk);
  EXPECT_EQ(file.write_short(0xBEEF), kZrOk);
  EXPECT_EQ(file.write_byte(0x7F), kZrOk);
  EXPECT_EQ(file.write_long(0x12345678), kZrOk);
  // No seek between the writes and the read: the file turns the stream
  // around itself.
  EXPECT_EQ(file.read_long(), 0) << "at the end of the file";
  ASSERT_EQ(file.seek(0), kZrOk);
  EXPECT_EQ(file.read_long(), -2);
  EXPECT_EQ(file.read_short(), 0xBEEF);
  EXPECT_EQ(file.read_byte(), 0x7F);
  EXPECT_EQ(file.read_long(), 0x12345678);
  file.close();
  EXPECT_EQ(read_file(name),
            (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE, 0x7F, 0x78, 0x56, 0x34, 0x12}));
}

TEST_F(BlockFileTest, ReadThenWriteWithoutSeek) {
  const std::string name = path("turn.idx");
  write_file(name, {1, 2, 3, 4});
  BlockFile file;
  ASSERT_EQ(file.open(name.c_str(), kZrModeUpdate), kZrOk);
  // Bytes 1 and 2 read low byte first give 0x0201 and leave the position at 2. The write then
  // replaces the 3 there, and the next read finds the 4 at offset 3.
  EXPECT_EQ(file.read_short(), 0x0201);
  EXPECT_EQ(file.write_byte(9), kZrOk);
  EXPECT_EQ(file.read_byte(), 4);
  file.close();
  EXPECT_EQ(read_file(name), (Bytes{1, 2, 9, 4}));
}

TEST_F(BlockFileTest, ReadString) {
  struct Case {
    const char* what;
    Bytes contents;
    uint16_t limit;
    int result;
    const char* text;  // expected when the result is 0
    int32_t position;  // after the read
  };
  // The limit counts the terminating NUL, so at most limit - 1 characters are taken from the file:
  // limit 4 takes "ZRF" and stops at 3, while limit 20 takes six letters and the NUL and stops at
  // 7. Limit 0 leaves no room even for the NUL and fails without moving, but a string cut short by
  // the end of the file fails after its bytes were consumed.
  const Case kCases[] = {
      {"whole signature", {'Z', 'R', 'F', 'I', 'L', 'E', 0, 19}, 20, kZrOk, "ZRFILE", 7},
      {"cut at the limit", {'Z', 'R', 'F', 'I', 'L', 'E', 0}, 4, kZrOk, "ZRF", 3},
      {"limit 1 reads nothing", {'Z', 0}, 1, kZrOk, "", 0},
      {"empty string", {0, 'Z'}, 20, kZrOk, "", 1},
      {"end before the NUL", {'Z', 'R', 'F'}, 20, kZrReadFailed, nullptr, 3},
      {"limit 0", {'Z', 0}, 0, kZrReadFailed, nullptr, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string name = path("string.idx");
    write_file(name, c.contents);
    BlockFile file;
    ASSERT_EQ(file.open(name.c_str(), kZrModeReadOnly), kZrOk);
    // As large as the largest limit in the table. The initial text makes the cases expecting ""
    // prove that a NUL was really stored.
    char text[20] = "untouched";
    EXPECT_EQ(file.read_string(text, c.limit), c.result);
    if (c.result == kZrOk) {
      EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(file.tell(), c.position);
  }
  BlockFile file;
  EXPECT_EQ(file.read_string(nullptr, 20), kZrReadFailed);
}

TEST_F(BlockFileTest, WriteStringWritesTheNul) {
  const std::string name = path("wstring.idx");
  BlockFile file;
  ASSERT_EQ(file.open(name.c_str(), kZrModeUpdate), kZrOk);
  EXPECT_EQ(file.write_string("ab"), kZrOk);
  // The refused null adds nothing, not even a NUL, as the three bytes compared below show.
  EXPECT_EQ(file.write_string(nullptr), kZrWriteFailed);
  file.close();
  EXPECT_EQ(read_file(name), (Bytes{'a', 'b', 0}));
}

TEST_F(BlockFileTest, Fill) {
  const std::string name = path("fill.idx");
  BlockFile file;
  ASSERT_EQ(file.open(name.c_str(), kZrModeUpdate), kZrOk);
  EXPECT_EQ(file.fill(0xDD, 0), kZrOk);
  EXPECT_EQ(file.length(), 0);
  // One byte first, so that the long fill starts at offset 1 and must respect the current
  // position: 1 + 70000 = 70001, and three more make 70004.
  ASSERT_EQ(file.write_byte(1), kZrOk);
  // More than two transfer buffers' worth.
  EXPECT_EQ(file.fill(0xDD, 70000), kZrOk);
  EXPECT_EQ(file.tell(), 70001);
  EXPECT_EQ(file.fill(0x55, 3), kZrOk);
  file.close();
  const Bytes bytes = read_file(name);
  ASSERT_EQ(bytes.size(), 70004u);
  EXPECT_EQ(bytes[0], 1);
  // The end of the range is exclusive, so this counts offsets 1 to 70000; the second fill begins
  // at 70001.
  EXPECT_EQ(std::count(bytes.begin() + 1, bytes.begin() + 70001, 0xDD), 70000);
  EXPECT_EQ(bytes[70001], 0x55);
  EXPECT_EQ(bytes[70003], 0x55);
}

TEST_F(BlockFileTest, WriteWatchPrintsBeforeTheWrite) {
  const std::string name = path("watch.idx");
  BlockFile file;
  ASSERT_EQ(file.open(name.c_str(), kZrModeUpdate), kZrOk);
  ASSERT_FALSE(BlockFile::watch_position.has_value()) << "off by default";
  BlockFile::watch_position = 0x1A;
  ::testing::internal::CaptureStdout();
  file.write_long(0);  // 0..3: not at the watch
  file.seek(0x1A);
  file.write_byte(1);  // starts at the watch
  file.write_byte(2);  // 0x1B: not
  file.seek(0x18);
  file.write_long(3);  // covers it, but starts before
  // The capture sees only what has left the stdio buffer, so it is flushed before the text is
  // collected.
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Left set, the watch would outlast this test and print for any later write starting at offset
  // 26.
  BlockFile::watch_position.reset();
  EXPECT_EQ(out, "debug breakpoint at 001A\n");
  file.close();
  // The last write covers 0x18 to 0x1B, which puts the end of the file at 0x1C, or 28 bytes.
  EXPECT_EQ(read_file(name).size(), 0x1Cu) << "the watched write went through";
}

}  // namespace
}  // namespace korvex

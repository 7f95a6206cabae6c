// The buffered file window: which requests it serves, where the window stands
// afterwards, the whole-file and fallback buffers, write mode and the memory
// window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "plenkor/midi_builder.h"
#include "plenkor/plenkor.h"

namespace plenkor {
namespace {

using test::Bytes;
using test::patternbyte;
using test::patternbytes;
using test::StderrCapture;
using test::TempFile;

// A window whose position and reports a test can see.
class WindowProbe : public MidiFileWindow {
 public:
  // The file is opened by the base constructor, before the overrides below are in force, so a
  // report made while opening goes to the base class's own handlers and not into reports.
  WindowProbe(const char* name, std::FILE* stream, uint8_t mode)
      : MidiFileWindow(name, stream, mode) {}
  // With `owned` true the window takes over freeing the block; with false the caller keeps it and
  // must let it outlive the probe.
  WindowProbe(uint8_t* block, int32_t size, bool owned) : MidiFileWindow(block, size, owned) {}

  int32_t windowpos() const { return windowpos_; }
  uint16_t windowlen() const { return windowlen_; }

  // Both overrides append one line per call, so a test can compare order and number of reports as
  // well as their text.
  void error(const char* text) override { reports += std::string("error(") + text + ")\n"; }
  void warning(const char* text) override { reports += std::string("warning(") + text + ")\n"; }

  // Grows until a test clears it; an empty string means no report since construction or the last
  // clear.
  std::string reports;
};

// True when the `len` bytes at `p` are the pattern bytes of file positions
// pos .. pos + len - 1.
bool servespattern(const uint8_t* p, int32_t pos, uint16_t len) {
  for (uint16_t i = 0; i < len; ++i) {
    if (p[i] != patternbyte(static_cast<size_t>(pos) + i)) return false;
  }
  return true;
}

// Longer than two buffers of 1024 bytes but shorter than three, so there are full refills as well
// as a short last one: from 2500 just 500 bytes remain.
constexpr int32_t kFileLength = 3000;
// Compared with firstpos alone; the case that asks for position -1 puts it in pos, where it is a
// real request.
constexpr int32_t kNoRequest = -1;

// Rows are filled in by position, so the order of the fields matters. firstlen has no meaning when
// firstpos is kNoRequest.
struct ReadCase {
  const char* label;
  int32_t firstpos;  // an earlier request that places the window, or kNoRequest
  uint16_t firstlen;
  int32_t pos;
  uint16_t len;
  bool served;
  int32_t windowpos;  // where the window stands after the request
  uint16_t windowlen;
};

TEST(FileWindow, ReadRequestsThroughTheWindow) {
  TempFile file(patternbytes(kFileLength));
  // A refused request leaves the window where it stood: 2991 + 10 = 3001 passes the end at 3000,
  // so the window stays at 0. The exception is the empty request at 3000, which passes the length
  // check, refills with nothing and leaves an empty window there. A request that does not fit the
  // present window is read afresh from its own position: 1020 + 8 = 1028 passes 1024, so the new
  // window runs from 1020 to 2043.
  const ReadCase kCases[] = {
      {"first request fills from its position", kNoRequest, 0, 100, 4, true, 100, 1024},
      {"ends exactly at the end of the file", kNoRequest, 0, 2990, 10, true, 2990, 10},
      {"one byte past the end, stream untouched", 0, 16, 2991, 10, false, 0, 1024},
      {"the whole buffer", kNoRequest, 0, 100, 1024, true, 100, 1024},
      {"one byte more than the buffer", 0, 16, 100, 1025, false, 0, 1024},
      {"inside the window costs nothing", 0, 16, 1000, 24, true, 0, 1024},
      {"straddles the window end: starts anew at pos", 0, 16, 1020, 8, true, 1020, 1024},
      {"before the window: starts anew at pos", 2000, 4, 10, 4, true, 10, 1024},
      {"refill near the end brings the rest", kNoRequest, 0, 2500, 4, true, 2500, 500},
      {"zero bytes inside the window", 0, 16, 500, 0, true, 0, 1024},
      {"zero bytes at the window end", 0, 16, 1024, 0, true, 0, 1024},
      {"zero bytes at end of file outside: window emptied", 0, 16, 3000, 0, false, 3000, 0},
      {"negative position", 0, 16, -1, 1, false, 0, 1024},
  };
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.label);
    // A new probe for each row, so that no window position carries over from the row before.
    WindowProbe w(file.name(), nullptr, kReadWindow);
    ASSERT_EQ(w.bufsize(), 1024);
    ASSERT_EQ(w.midilength(), kFileLength);
    if (c.firstpos != kNoRequest) {
      // Failing here ends the whole test, later rows included, because the expected window would
      // mean nothing without its first placement.
      ASSERT_NE(w.fetch(c.firstpos, c.firstlen), nullptr);
    }
    const uint8_t* p = w.fetch(c.pos, c.len);
    EXPECT_EQ(p != nullptr, c.served);
    // A refused request gives null, which must not reach servespattern.
    if (p != nullptr) {
      EXPECT_TRUE(servespattern(p, c.pos, c.len));
    }
    EXPECT_EQ(w.windowpos(), c.windowpos);
    EXPECT_EQ(w.windowlen(), c.windowlen);
    // Refusals are silent: the caller learns of them from the null pointer alone.
    EXPECT_EQ(w.reports, "");
  }
}

TEST(FileWindow, FillSizeIsWhatARefillWouldBring) {
  TempFile file(patternbytes(kFileLength));
  WindowProbe w(file.name(), nullptr, kReadWindow);
  // The answer is the smaller of the buffer size and what is left of the file, 3000 - 2000 = 1000
  // for the third request, and zero for a position outside the file.
  EXPECT_EQ(w.fillsize(-1), 0);
  EXPECT_EQ(w.fillsize(0), 1024);
  EXPECT_EQ(w.fillsize(2000), 1000);
  EXPECT_EQ(w.fillsize(2999), 1);
  EXPECT_EQ(w.fillsize(3000), 0);
}

TEST(FileWindow, EmptyWindowRetriesTheFile) {
  // A failed refill leaves nothing behind; the next request reads again.
  TempFile file(patternbytes(kFileLength));
  WindowProbe w(file.name(), nullptr, kReadWindow);
  // Asking for zero bytes at the end of the file empties the window, as in the table above;
  // position 5 can then be served only by a new read.
  EXPECT_EQ(w.fetch(kFileLength, 0), nullptr);
  const uint8_t* p = w.fetch(5, 3);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(servespattern(p, 5, 3));
}

// `length` is the size of the file built for the row, `bufsize` the buffer the window must choose
// for it.
struct OpenCase {
  const char* label;
  size_t length;
  uint8_t mode;
  uint16_t bufsize;
};

TEST(FileWindow, OpenChoosesTheBuffer) {
  // Reading whole has a limit of 32767 bytes, the largest signed 16-bit value; one byte more falls
  // back to the 1024-byte window. An empty file falls back as well, since there would be nothing
  // to hold.
  const OpenCase kCases[] = {
      {"read window", 100, kReadWindow, 1024},
      {"whole file of 32767 bytes", 32767, kReadWhole, 32767},
      {"32768 bytes are read through the window", 32768, kReadWhole, 1024},
      {"small file whole", 20, kReadWhole, 20},
      {"an empty file is never held whole", 0, kReadWhole, 1024},
      {"an empty file in the read window", 0, kReadWindow, 1024},
      {"unknown modes read through the window", 100, 7, 1024},
  };
  for (const OpenCase& c : kCases) {
    SCOPED_TRACE(c.label);
    TempFile file(patternbytes(c.length));
    WindowProbe w(file.name(), nullptr, c.mode);
    EXPECT_NE(w.stream(), nullptr);
    EXPECT_STREQ(w.filename(), file.name());
    EXPECT_EQ(w.midilength(), static_cast<int32_t>(c.length));
    EXPECT_EQ(w.bufsize(), c.bufsize);
    // The first byte can be had from any file that has one, whichever buffer was chosen.
    EXPECT_EQ(w.fetch(0, 1) != nullptr, c.length > 0);
  }
}

TEST(FileWindow, WholeFileIsNeverReadAgain) {
  TempFile file(patternbytes(32767));
  WindowProbe w(file.name(), nullptr, kReadWhole);
  EXPECT_EQ(w.windowpos(), 0);
  EXPECT_EQ(w.windowlen(), 32767);
  // With the file cut to nothing, every byte still comes from memory.
  std::filesystem::resize_file(file.name(), 0);
  // Ends exactly at the last byte, 30000 + 2767 = 32767, far beyond what a 1024-byte window opened
  // at 0 would hold.
  const uint8_t* p = w.fetch(30000, 2767);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(servespattern(p, 30000, 2767));
  EXPECT_EQ(w.fetch(32767, 1), nullptr);
}

TEST(FileWindow, FileThatCannotBeOpenedFallsBackToSixteenBytes) {
  // The directory itself does not exist, so opening fails whatever the mode.
  const std::string missing =
      (std::filesystem::temp_directory_path() / "plenkor_no_such_dir" / "NOFILE.MID").string();
  // Stands before the probe because the constructor's reports would go to standard error; the last
  // two checks cover both ways a report could leave.
  StderrCapture err;
  WindowProbe w(missing.c_str(), nullptr, kReadWindow);
  // A second attempt on a window whose first one failed must fail in the same way and leave the
  // same fallback state.
  EXPECT_FALSE(w.open(missing.c_str(), nullptr, kReadWindow));
  EXPECT_EQ(w.stream(), nullptr);
  EXPECT_EQ(w.midilength(), 0);
  EXPECT_EQ(w.bufsize(), 16);
  // One byte, exactly the fallback buffer and one more than it: the buffer exists but has no file
  // behind it, so size makes no difference.
  EXPECT_EQ(w.fetch(0, 1), nullptr);
  EXPECT_EQ(w.fetch(0, 16), nullptr);
  EXPECT_EQ(w.fetch(0, 17), nullptr);
  EXPECT_EQ(w.reports, "");
  EXPECT_EQ(err.text(), "");
}

// The window reads at the positions it asks for, wherever the caller left
// the stream.
TEST(FileWindow, CallersStreamIsReadFromItsStartAndLeftOpen) {
  TempFile file(patternbytes(100));
  std::FILE* stream = std::fopen(file.name(), "rb");
  ASSERT_NE(stream, nullptr);
  // Were the window to read from the current position, the request for byte 0 would return the
  // pattern of byte 50.
  ASSERT_EQ(std::fseek(stream, 50, SEEK_SET), 0);
  {
    WindowProbe w(nullptr, stream, kReadWindow);
    EXPECT_EQ(w.stream(), stream);
    EXPECT_EQ(w.midilength(), 100);
    const uint8_t* p = w.fetch(0, 4);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(servespattern(p, 0, 4));
    // Closing takes away the buffer, so requests fail, but stream() still names the caller's
    // stream. A second close must do no harm, and the destructor follows it.
    w.close();
    EXPECT_EQ(w.stream(), stream);
    EXPECT_EQ(w.fetch(0, 1), nullptr);
    w.close();
  }
  // Still the caller's to read and close.
  ASSERT_EQ(std::fseek(stream, 10, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(stream), patternbyte(10));
  EXPECT_EQ(std::fclose(stream), 0);
}

// A stream with no file beneath it cannot be read at a position: it is
// sought and read, refill after refill.
TEST(FileWindow, StreamWithoutAFileIsSoughtAndRead) {
  test::Bytes bytes = patternbytes(3000);
  // The stream works directly on this array, so `bytes` has to stay alive and unmoved until
  // fclose.
  std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
  ASSERT_NE(stream, nullptr);
  {
    WindowProbe w(nullptr, stream, kReadWindow);
    EXPECT_EQ(w.midilength(), 3000);
    // No position lies in the window left by the one before: 0 covers up to 1023, 2000 runs to the
    // end, 1000 lies before that, and 2990 lies past 2023. Each one therefore forces a seek,
    // forwards or backwards.
    for (int32_t pos : {0, 2000, 1000, 2990}) {
      const uint8_t* p = w.fetch(pos, 10);
      ASSERT_NE(p, nullptr) << pos;
      EXPECT_TRUE(servespattern(p, pos, 10)) << pos;
    }
    EXPECT_EQ(w.fetch(2995, 10), nullptr);
  }
  EXPECT_EQ(std::fclose(stream), 0);
}

TEST(FileWindow, CallersStreamInWriteModeServesNothing) {
  TempFile file(patternbytes(100));
  std::FILE* stream = std::fopen(file.name(), "r+b");
  ASSERT_NE(stream, nullptr);
  {
    WindowProbe w(nullptr, stream, kWrite);
    // Write mode starts at length zero even though the file beneath holds 100 bytes, so there is
    // nothing to serve.
    EXPECT_EQ(w.midilength(), 0);
    EXPECT_EQ(w.fetch(0, 1), nullptr);
  }
  std::fclose(stream);
}

// Fills `len` bytes of a write request with `value`.
void writebytes(WindowProbe& w, int32_t pos, uint16_t len, uint8_t value) {
  uint8_t* p = w.fetch(pos, len);
  ASSERT_NE(p, nullptr) << "write at " << pos;
  std::memset(p, value, len);
}

TEST(FileWindow, WriteModeCollectsOneRegion) {
  TempFile file({});
  {
    // The inner scope makes the destructor write the last region out before the file is compared.
    WindowProbe w(file.name(), nullptr, kWrite);
    EXPECT_EQ(w.bufsize(), 1024);
    EXPECT_EQ(w.midilength(), 0);

    writebytes(w, 0, 10, 0x11);
    EXPECT_EQ(w.windowpos(), 0);
    EXPECT_EQ(w.windowlen(), 10);
    EXPECT_EQ(w.midilength(), 10);
    // At the end of the data a full buffer can be added; one position further would leave a gap,
    // so nothing can.
    EXPECT_EQ(w.fillsize(10), 1024);
    EXPECT_EQ(w.fillsize(11), 0);

    EXPECT_EQ(w.fetch(11, 4), nullptr) << "a write cannot leave a gap";
    EXPECT_EQ(w.windowlen(), 10);

    writebytes(w, 10, 5, 0x22);  // continues the region directly
    EXPECT_EQ(w.windowlen(), 15);
    // Bytes 5 to 24 replace the old ones from 5 on, and the region grows from 15 to 25 bytes.
    writebytes(w, 5, 20, 0x33);  // overlaps it and grows it
    EXPECT_EQ(w.windowpos(), 0);
    EXPECT_EQ(w.windowlen(), 25);
    EXPECT_EQ(w.midilength(), 25);

    writebytes(w, 25, 995, 0x44);   // up to 1020
    // 1020 + 10 = 1030 does not fit a 1024-byte buffer that begins at 0, so the old region goes to
    // the file first.
    writebytes(w, 1020, 10, 0x55);  // would pass the buffer's end: written out, anew
    EXPECT_EQ(w.windowpos(), 1020);
    EXPECT_EQ(w.windowlen(), 10);
    EXPECT_EQ(w.midilength(), 1030);

    // Going back does not shorten the file: the length stays at the furthest byte written, 1030.
    writebytes(w, 2, 2, 0x66);  // backwards: written out, anew
    EXPECT_EQ(w.windowpos(), 2);
    EXPECT_EQ(w.windowlen(), 2);
    EXPECT_EQ(w.midilength(), 1030);
    EXPECT_EQ(w.reports, "");
  }
  // Built in the order of the writes, so that later bytes lie over earlier ones. The 0x22 bytes at
  // 10 to 14 do not appear, having been covered by the 0x33 run from 5 to 24.
  Bytes expected(1030, 0x44);
  std::memset(expected.data(), 0x11, 5);
  std::memset(expected.data() + 5, 0x33, 20);
  std::memset(expected.data() + 2, 0x66, 2);
  std::memset(expected.data() + 1020, 0x55, 10);
  EXPECT_EQ(file.contents(), expected);
}

TEST(FileWindow, FlushWritesTheRegionOnce) {
  TempFile file({});
  WindowProbe w(file.name(), nullptr, kWrite);
  writebytes(w, 0, 3, 0x7A);
  w.flush();
  EXPECT_EQ(w.windowlen(), 0);
  // Compared while the window is still open, so it is flush that must bring the bytes to the file,
  // not close.
  EXPECT_EQ(file.contents(), Bytes(3, 0x7A));
  w.flush();
  EXPECT_EQ(w.reports, "");
}

TEST(FileWindow, FailedWriteBackIsReportedOnEveryAttempt) {
  // This Linux device opens normally and refuses each write as if the disk were full.
  WindowProbe w("/dev/full", nullptr, kWrite);
  ASSERT_NE(w.stream(), nullptr);
  writebytes(w, 0, 10, 0x01);
  w.flush();
  EXPECT_EQ(w.reports, "error(write error (maybe disk full))\n");
  EXPECT_EQ(w.windowlen(), 10) << "the region stays dirty";
  w.flush();
  EXPECT_EQ(w.reports,
            "error(write error (maybe disk full))\n"
            "error(write error (maybe disk full))\n");
  // A request that starts a new region tries once more, then drops the bytes.
  writebytes(w, 5, 1024, 0x02);
  EXPECT_EQ(w.windowpos(), 5);
  EXPECT_EQ(w.windowlen(), 1024);
  w.reports.clear();
  // Called explicitly while the probe's override is in force; a report from the base destructor
  // would miss `reports`.
  w.close();
  EXPECT_EQ(w.reports, "error(write error (maybe disk full))\n");
  w.close();
  EXPECT_EQ(w.reports, "error(write error (maybe disk full))\n") << "nothing left after close";
}

TEST(FileWindow, MemoryWindowServesItsBlockOnly) {
  Bytes block = patternbytes(100);
  WindowProbe w(block.data(), 100, false);
  EXPECT_EQ(w.stream(), nullptr);
  EXPECT_EQ(w.filename(), nullptr);
  EXPECT_EQ(w.midilength(), 100);
  EXPECT_EQ(w.bufsize(), 100);
  // Requests are answered with pointers into the caller's block itself, not into a copy. Zero
  // bytes at 100 give the position just past the end, which may be compared but not read.
  EXPECT_EQ(w.fetch(0, 100), block.data());
  EXPECT_EQ(w.fetch(60, 40), block.data() + 60);
  EXPECT_EQ(w.fetch(100, 0), block.data() + 100);
  EXPECT_EQ(w.fetch(60, 41), nullptr);
  EXPECT_EQ(w.fetch(-1, 1), nullptr);
  EXPECT_EQ(w.fetch(10, 101), nullptr);
  EXPECT_EQ(w.fillsize(30), 70);
  EXPECT_EQ(w.windowpos(), 0);
  EXPECT_EQ(w.windowlen(), 100);
}

TEST(FileWindow, MemoryWindowWithoutBlock) {
  // The stated size of 50 is ignored when there is no block.
  WindowProbe w(nullptr, 50, false);
  EXPECT_EQ(w.midilength(), 0);
  EXPECT_EQ(w.bufsize(), 0);
  EXPECT_EQ(w.fetch(0, 1), nullptr);
}

TEST(FileWindow, OwnedMemoryBlockIsFreedByClose) {
  // Leak checking under the sanitizers notices a block that is not freed.
  auto* block = static_cast<uint8_t*>(std::malloc(32));
  std::memset(block, 0x5A, 32);
  WindowProbe w(block, 32, true);
  EXPECT_EQ(w.fetch(31, 1)[0], 0x5A);
  w.close();
  EXPECT_EQ(w.fetch(0, 1), nullptr);
}

TEST(FileWindow, DefaultReportsGoToStandardError) {
  StderrCapture err;
  // The plain class is used here, since the probe would catch the reports itself.
  MidiFileWindow w(nullptr, nullptr, kReadWindow);
  w.error("write error (maybe disk full)");
  w.warning("something odd");
  EXPECT_EQ(err.text(), "error: write error (maybe disk full)\nwarning: something odd\n");
}

TEST(FileWindow, VersionText) { EXPECT_STREQ(plenkorversion(), "plenkor v1.16 (Feb 18 2000)"); }

}  // namespace
}  // namespace plenkor

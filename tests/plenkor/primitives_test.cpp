// The reader's byte-level reads: big-endian values, variable-length
// quantities, skip and seek, and the three standard reports with the flags an
// early end of file raises.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plenkor/midi_builder.h"
#include "plenkor/recording_reader.h"

namespace plenkor {
namespace {

using test::Bytes;
using test::patternbytes;
using test::RecordingReader;
using test::TempFile;

// The log line that a read past the end of the file leaves in RecordingReader.
constexpr const char* kEndOfFile = "error(unexpected end of file)\n";

struct VarlenCase {
  const char* label;
  Bytes bytes;
  uint32_t value;
  uint8_t varlenbytes;
};

// Each byte adds seven bits, high group first, and a set bit 7 means another byte follows: 81 00
// is 1 * 128 + 0 = 128, and FF 7F is 127 * 128 + 127 = 16383. The marker byte read afterwards
// proves that exactly the counted bytes were consumed.
TEST(Primitives, VariableLengthQuantities) {
  const VarlenCase kCases[] = {
      {"zero", {0x00}, 0, 1},
      {"largest single byte", {0x7F}, 127, 1},
      {"smallest two bytes", {0x81, 0x00}, 128, 2},
      {"largest two bytes", {0xFF, 0x7F}, 16383, 2},
      {"largest value", {0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
      {"three bytes", {0x81, 0x80, 0x00}, 0x4000, 3},
  };
  for (const VarlenCase& c : kCases) {
    SCOPED_TRACE(c.label);
    Bytes file = c.bytes;
    file.push_back(0x42);  // the byte after the quantity
    RecordingReader r(file);
    EXPECT_EQ(r.getvarlen(), c.value);
    EXPECT_EQ(r.varlenbytes_, c.varlenbytes);
    EXPECT_EQ(r.midipos(), c.varlenbytes);
    EXPECT_EQ(r.getbyte(), 0x42);
    EXPECT_EQ(r.log, "");
  }
}

TEST(Primitives, VariableLengthQuantityEndsAfterFourBytes) {
  // The fourth byte still has bit 7 set: the 28 bits so far are the value and
  // the fifth byte is the next read.
  Bytes file = {0x81, 0x80, 0x80, 0x80, 0x05};
  RecordingReader r(file);
  // The leading 1 is shifted by three groups of seven bits: 1 << 21 = 0x00200000.
  EXPECT_EQ(r.getvarlen(), 0x00200000u);
  EXPECT_EQ(r.varlenbytes_, 4);
  EXPECT_EQ(r.getbyte(), 5);
}

struct VarlenEofCase {
  const char* label;
  Bytes bytes;
  uint8_t varlenbytes;
};

// A quantity cut short gives 0, not the bits gathered so far, but the bytes already read stay
// consumed and counted. A caller therefore has to look at the flags, as 0 is also a valid
// quantity.
TEST(Primitives, EndOfFileInsideVariableLengthQuantityIsReportedTwice) {
  const VarlenEofCase kCases[] = {
      {"nothing left", {}, 0},
      {"after one continued byte", {0x81}, 1},
      {"after three continued bytes", {0x81, 0x80, 0x80}, 3},
  };
  for (const VarlenEofCase& c : kCases) {
    SCOPED_TRACE(c.label);
    Bytes file = {0x99};  // a byte before the quantity, so that the block is never empty
    for (uint8_t b : c.bytes) file.push_back(b);
    RecordingReader r(file);
    // Steps over the leading 0x99, hence the 1 in the expected position.
    r.seek(1);
    EXPECT_EQ(r.getvarlen(), 0u);
    EXPECT_EQ(r.varlenbytes_, c.varlenbytes);
    EXPECT_EQ(r.midipos(), 1 + c.varlenbytes) << "after the last byte that could be read";
    EXPECT_EQ(r.log, std::string(kEndOfFile) + kEndOfFile);
    EXPECT_TRUE(r.endtrack_);
    EXPECT_TRUE(r.abort_);
  }
}

TEST(Primitives, BigEndianValues) {
  Bytes file = {'M', 'T', 'h', 'd', 0xFF, 0xFE, 0x07, 0xA1, 0x20, 0x80};
  RecordingReader r(file);
  EXPECT_EQ(r.getlong(), MidiReader::kTagMThd);
  const uint16_t word = r.getword();
  EXPECT_EQ(word, 0xFFFE);
  EXPECT_EQ(static_cast<int16_t>(word), -2) << "as the header reader sees it";
  // 07 A1 20 is 7 * 65536 + 161 * 256 + 32 = 500000. The four reads take 4 + 2 + 3 + 1 bytes,
  // which ends at position 10.
  EXPECT_EQ(r.gettriple(), 500000u);
  EXPECT_EQ(r.getbyte(), 0x80);
  EXPECT_EQ(r.midipos(), 10);
  EXPECT_EQ(r.log, "");
}

struct ShortReadCase {
  const char* label;
  int32_t left;  // bytes of the file after the read position
  // A plain function pointer, so each lambda must capture nothing and return exactly uint32_t;
  // that is why the getword case converts its 16-bit result.
  uint32_t (*read)(RecordingReader&);
};

// Multi-byte reads are all or nothing: with three bytes left, getlong returns 0 and stays at
// position 7 instead of consuming the rest.
TEST(Primitives, ReadPastTheEndReportsAndRaisesBothFlags) {
  const ShortReadCase kCases[] = {
      {"getlong with three bytes left", 3, [](RecordingReader& r) { return r.getlong(); }},
      {"gettriple with two left", 2, [](RecordingReader& r) { return r.gettriple(); }},
      {"getword with one left", 1, [](RecordingReader& r) { return uint32_t{r.getword()}; }},
  };
  for (const ShortReadCase& c : kCases) {
    SCOPED_TRACE(c.label);
    Bytes file(10, 0x33);
    RecordingReader r(file);
    r.seek(10 - c.left);
    EXPECT_EQ(c.read(r), 0u);
    EXPECT_EQ(r.midipos(), 10 - c.left) << "pos_ unchanged";
    EXPECT_EQ(r.log, kEndOfFile);
    EXPECT_TRUE(r.endtrack_);
    EXPECT_TRUE(r.abort_);
  }
}

TEST(Primitives, ByteReadAtTheEndGivesMinusOne) {
  Bytes file = {0x42};
  RecordingReader r(file);
  EXPECT_EQ(r.getbyte(), 0x42);
  // The -1 lies outside the range of a byte, so the end of the file cannot be mistaken for a 0xFF
  // in the data.
  EXPECT_EQ(r.getbyte(), -1);
  EXPECT_EQ(r.log, kEndOfFile);
}

TEST(Primitives, ZeroBytesFailQuietly) {
  // Past the end of the file nothing is there, not even nothing; no report.
  Bytes file = {0x42};
  RecordingReader r(file);
  r.seek(5);
  // A null result does not by itself mean that something was reported.
  EXPECT_EQ(r.getbytes(0), nullptr);
  EXPECT_EQ(r.log, "");
  EXPECT_FALSE(r.abort_);
}

TEST(Primitives, RequestLargerThanTheBufferIsSteppedOverWithSkip) {
  TempFile file(patternbytes(3000));
  RecordingReader r(file.name(), kReadWindow);
  ASSERT_EQ(r.bufsize(), 1024);
  // The 2000 bytes exist in the file but exceed the 1024-byte window, so the request is refused
  // without moving. The caller has to skip them itself, or it would meet the same bytes again.
  EXPECT_EQ(r.getbytes(2000), nullptr);
  EXPECT_EQ(r.log, "warning(midi event larger than internal bufsize ignored)\n");
  EXPECT_EQ(r.midipos(), 0);
  EXPECT_FALSE(r.abort_) << "a warning, not an end of file";
  EXPECT_TRUE(r.skip(2000));
  EXPECT_EQ(r.midipos(), 2000);
  // Position 2000 lies outside the first 1024 bytes, so this value is right only if the window was
  // refilled from the new position.
  EXPECT_EQ(r.getbyte(), test::patternbyte(2000));
}

// The directory does not exist, so the open fails and the reader is left with 16 bytes of capacity
// and no data. Sixteen bytes would fit and thus count as an end of file; seventeen would not, and
// the size warning takes precedence.
TEST(Primitives, SixteenByteFallbackKnowsItsLimit) {
  const std::string missing =
      (std::filesystem::temp_directory_path() / "plenkor_no_such_dir" / "X.MID").string();
  RecordingReader r(missing.c_str(), kReadWindow);
  ASSERT_EQ(r.bufsize(), 16);
  EXPECT_EQ(r.getbytes(16), nullptr);
  EXPECT_EQ(r.log, kEndOfFile);
  r.log.clear();
  EXPECT_EQ(r.getbytes(17), nullptr);
  EXPECT_EQ(r.log, "warning(midi event larger than internal bufsize ignored)\n");
}

// With no capacity at all, even one byte gives the memory error instead of the size warning or the
// end of file, and abort_ stays unset.
TEST(Primitives, WindowWithoutCapacityIsOutOfMemory) {
  uint8_t block[1] = {0x42};
  RecordingReader r(block, 0);  // a block that exists but holds nothing
  ASSERT_EQ(r.bufsize(), 0);
  EXPECT_EQ(r.getbyte(), -1);
  EXPECT_EQ(r.log, "error(out of memory)\n");
  EXPECT_FALSE(r.abort_);
}

struct SkipCase {
  const char* label;
  int32_t start;
  int32_t n;
  bool moved;
};

// Position 10, just behind the last byte, is still a valid target; from 4, a skip of 7 would reach
// 11 and is refused. A refused skip leaves the position alone, and its return value is the sole
// sign of failure.
TEST(Primitives, SkipStaysInsideTheFile) {
  const SkipCase kCases[] = {
      {"to exactly the end", 0, 10, true},
      {"one byte past the end", 0, 11, false},
      {"from the middle to the end", 4, 6, true},
      {"from the middle one past", 4, 7, false},
      {"nothing", 3, 0, true},
      {"backwards", 5, -1, false},
  };
  for (const SkipCase& c : kCases) {
    SCOPED_TRACE(c.label);
    Bytes file(10, 0);
    RecordingReader r(file);
    r.seek(c.start);
    EXPECT_EQ(r.skip(c.n), c.moved);
    EXPECT_EQ(r.midipos(), c.moved ? c.start + c.n : c.start);
    EXPECT_EQ(r.log, "") << "skip never reports";
  }
}

// Unlike skip, seek accepts a position beyond the end, here 100 in a file of 10 bytes. The error
// surfaces at the next read, not at the seek.
TEST(Primitives, SeekIgnoresNegativePositionsOnly) {
  Bytes file(10, 0);
  RecordingReader r(file);
  r.seek(4);
  r.seek(-1);
  EXPECT_EQ(r.midipos(), 4);
  r.seek(100);
  EXPECT_EQ(r.midipos(), 100);
  EXPECT_EQ(r.getbyte(), -1);
  EXPECT_EQ(r.log, kEndOfFile);
}

}  // namespace
}  // namespace plenkor

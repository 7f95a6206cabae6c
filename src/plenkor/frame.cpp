// The frame of a Standard MIDI File:
//
//   file   := [up to about 2 KB of other data] header track*
//   header := "MThd" length:u32 format:u16 ntracks:u16 division:u16 [length - 6 bytes]
//   track  := "MTrk" length:u32 (delta:varlen event)*
//
// Tracks are walked in file order by their declared lengths: the next chunk
// is always looked for at the declared end of the one before, wherever its
// events stopped.
#include <cstring>

#include "plenkor/plenkor.h"
#include "plenkor/position.h"
#include "util/endian.h"

namespace plenkor {

namespace {

constexpr int32_t kHeaderSearchLimit = 1024;
constexpr uint32_t kLargePauseTicks = 0x1000000;  // 2^24 ticks
constexpr uint32_t kDefaultTempo = 500000;        // microseconds per quarter
constexpr uint16_t kFormatMax = 2;

}  // namespace

// The base first opens nothing and falls back to its small built-in buffer, so the open() below
// replaces neither a file nor allocated memory.
MidiReader::MidiReader(const char* name, std::FILE* stream, uint8_t mode)
    : MidiFileWindow(nullptr, nullptr, kReadWindow) {
  options_ = 0;
  open(name, stream, mode);
}

MidiReader::MidiReader(uint8_t* block, int32_t size, bool owned)
    : MidiFileWindow(block, size, owned) {
  options_ = 0;
  resetstate();
}

MidiReader::~MidiReader() = default;

bool MidiReader::open(const char* name, std::FILE* stream, uint8_t mode) {
  resetstate();
  return MidiFileWindow::open(name, stream, mode);
}

void MidiReader::resetstate() {
  format_ = ntracks_ = unitsperbeat_ = track_ = 0;
  trackchannel_ = -1;
  ticks_ = millis_ = millifrac_ = tickdivisor_ = tempo_ = chunklen_ = 0;
  endtrack_ = abort_ = 0;
  chunkstart_ = eventpos_ = pos_ = 0;
  progresslow_ = progresshigh_ = 0;
}

// The search is made block by block through the window, and its bound is
// tested only when a new block begins: through a 1024-byte window the tag is
// found up to position 2041, through a whole-file window anywhere.
int32_t MidiReader::findheader() {
  int32_t candidate = 0;
  while (candidate < kHeaderSearchLimit && candidate < midilength()) {
    seek(candidate);
    const uint16_t n = fillsize(candidate);
    const uint8_t* block = peekbytes(n);
    if (block == nullptr || n < 4) break;
    for (uint16_t off = 0; off + 4 <= n; ++off, ++candidate) {
      if (korvex::load_be32(block + off) == kTagMThd) {
        seek(candidate);
        return candidate;
      }
    }
    if (midilength() - candidate < 4) break;
  }
  seek(0);
  return -1;
}

bool MidiReader::readheader() {
  abort_ = 0;
  if (!hasdata()) return false;
  const bool found = findheader() >= 0;
  eventpos_ = pos_;  // the header's tag, or 0 when there is none
  if (!found || getlong() != kTagMThd) {
    error("missing midi header MThd");
    return false;
  }
  chunklen_ = getlong();
  chunkstart_ = pos_ - 8;
  if (chunklen_ < 6) {
    error("illegal midi header");
    return false;
  }
  format_ = static_cast<int16_t>(getword());
  if (format_ < 0 || format_ > kFormatMax) {
    error("invalid midi version");
    return false;
  }
  ntracks_ = static_cast<int16_t>(getword());
  unitsperbeat_ = static_cast<int16_t>(getword());
  tickdivisor_ = static_cast<uint32_t>(int32_t{unitsperbeat_} * 1000);
  tempo_ = kDefaultTempo;
  if (format_ == 0 && ntracks_ > 1) warning("wrong midi type");
  // pos_ stands at the tag's position + 14 here: the checker measures the
  // bytes in front of the header by it.
  header(format_, ntracks_, unitsperbeat_);
  seek(addpos(chunkstart_, chunklen_ + 8));
  if (abort_) return false;
  chunkstart_ = 0;
  return true;
}

bool MidiReader::readmidi() {
  abort_ = 0;
  eventpos_ = pos_;
  if (!readheader()) return false;
  eventpos_ = pos_;
  // Counted in an int: a 16-bit counter would wrap at 32767 and never end.
  for (int track = 1; track <= ntracks_; ++track) {
    track_ = static_cast<int16_t>(track);
    if (!readtrack(track_)) return false;
  }
  // Bytes after the last track are for the caller to judge: no final report.
  if (midilength() <= pos_) {
    percent_ = 100;
    progress(100);
  }
  endofmidi();
  return true;
}

bool MidiReader::readtrack(int16_t track) {
  chunkstart_ = pos_;
  if (abort_) return false;
  endtrack_ = 0;
  ticks_ = millis_ = millifrac_ = 0;
  runstatus_ = -1;
  eventpos_ = pos_;
  if (getlong() != kTagMTrk) {
    error("missing midi track MTrk");
    return false;
  }
  chunklen_ = getlong();
  trackchannel_ = findtrackchannel(chunklen_);
  trackstart(track, chunklen_, trackchannel_);

  chunkstart_ = eventpos_ = pos_;
  const int32_t end = addpos(chunkstart_, chunklen_);
  runstatus_ = -1;
  if ((options_ & skipevents) == 0) {
    while (!endtrack_ && static_cast<uint32_t>(end) > static_cast<uint32_t>(pos_)) {
      reportprogress();
      // The event begins with its delta time, until readevent() takes over.
      eventpos_ = pos_;
      const uint32_t delta = getvarlen();
      if (delta >= kLargePauseTicks) {
        largepause(delta);
        endtrack_ = 1;
        break;
      }
      deltatime(delta);
      if (abort_) return false;
      ticks_ += delta;
      addticks(delta, millis_, millifrac_);
      if (readevent(end) <= 0) {
        endtrack_ = 0;
        return false;
      }
      if (abort_) return false;
    }
  }
  endtrack_ = 0;
  seek(end);
  eventpos_ = pos_;
  trackend(track);
  return true;
}

// Reports the whole-number percentage of the file read when it changes. The
// range of positions that give the last percentage is kept, so that most
// events cost a comparison instead of a division.
void MidiReader::reportprogress() {
  if (pos_ >= progresslow_ && pos_ < progresshigh_ && percent_ == progresspercent_) return;
  const int64_t length = midilength();
  if (length <= 0) return;
  const int64_t percent = int64_t{pos_} * 100 / length;
  progresslow_ = (percent * length + 99) / 100;
  progresshigh_ = ((percent + 1) * length + 99) / 100;
  const auto value = static_cast<int16_t>(percent);
  progresspercent_ = value;
  if (value != percent_) {
    percent_ = value;
    progress(value);
  }
}

int32_t MidiReader::seektrack(int16_t n) {
  if (n <= 0) return -1;
  if (findheader() < 0 || getlong() != kTagMThd) return -1;
  const uint32_t length = getlong();
  format_ = static_cast<int16_t>(getword());
  ntracks_ = static_cast<int16_t>(getword());
  unitsperbeat_ = static_cast<int16_t>(getword());
  tickdivisor_ = static_cast<uint32_t>(int32_t{unitsperbeat_} * 1000);
  tempo_ = kDefaultTempo;
  seek(addpos(pos_, length - 6));
  if (ntracks_ < n) return -1;
  for (int track = 1; track < n; ++track) {
    track_ = static_cast<int16_t>(track);
    if (getlong() != kTagMTrk) return -1;
    const uint32_t chunklen = getlong();
    seek(addpos(pos_, chunklen));
  }
  eventpos_ = pos_;
  return pos_;
}

}  // namespace plenkor

// Mender: the reader subclass that works out how a damaged file is mended.
// It finds every event and track boundary through the reader's own decoding,
// as one of its receivers, and turns what it finds into edits against the
// original bytes (edits.h); a file it cannot mend without guessing is
// refused with the reason.
//
// The frame of a mended file:
//   - data before the header chunk is cut;
//   - each track ends with its first end-of-track event. A declared length
//     that disagrees with where that event ends is set to it; bytes after
//     the event inside the declared chunk, where the declared end is where
//     the next chunk (or the end of the file) lies, are cut instead. A track
//     whose events fill its declared length without one gets one appended.
//     A track cut off by the end of the file is closed after its last whole
//     event: the incomplete event (a channel message short of its data
//     bytes included) is cut and an end-of-track event appended;
//   - after the last track, an XF information chunk is kept and anything
//     else cut;
//   - the header's track count is set to the tracks present, and format 0
//     with several tracks becomes format 1.
// A standard MIDI file inside a RIFF RMID wrapper is refused: a copy
// without the wrapper would not be what its name says.
// The tracks are read in file order, each from where the one before really
// ends. Any other problem of the decoding (a data byte where a status is
// due, a system exclusive message without its end...) is refused, and so is
// what the reading takes as it is but a strict reader of the format refuses,
// as the reader's strict checks tell it (MidiReader::strictchecks), and a
// data byte out of range that the reader warns of: no edit of the framing
// mends those. A copy holds no more than its original's own damage mended.
#ifndef KORVEX_REPAIR_MENDER_H
#define KORVEX_REPAIR_MENDER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "plenkor/direct_reader.h"
#include "plenkor/plenkor.h"
#include "repair/edits.h"

namespace korvex {

class Mender final : public plenkor::DirectReader<Mender> {
 public:
  // It never reads the time, the percentage nor the track's channel: only
  // where events begin and end, and what a strict reader refuses.
  static constexpr bool lazytime = true;
  static constexpr bool lazyprogress = true;
  static constexpr bool lazysurvey = true;

  // Reads `stream`, which stays the caller's.
  explicit Mender(std::FILE* stream);
  ~Mender() override;

  // Works out the edits, none for a file whose framing is whole: false
  // when the file cannot be mended, with refusal() saying why.
  bool mend();
  // In file order.
  const EditList& edits() const { return edits_; }
  const std::string& refusal() const { return refusal_; }

  void error(const char* text) override;
  // A data byte out of range, or what a strict check finds, is unmendable.
  void warning(const char* text) override;
  void header(int16_t format, uint16_t ntracks, int16_t unitsperbeat) override;
  void trackstart(uint16_t track, uint32_t chunklen, int16_t trackchannel) override;
  int32_t readevent(int32_t end) override;
  void endoftrack() override;
  void largepause(uint32_t delta) override;
  void progress(int16_t) override {}

 private:
  // What one reading of a track chunk found.
  struct Reading {
    int32_t datastart = 0;  // its first data byte
    uint32_t declared = 0;  // its length field
    int32_t eotend = -1;    // where its first end-of-track event ends; -1 for none
    int32_t lastwhole = 0;  // where its last whole event ends
    bool cut = false;       // an event runs past the end of the file
    bool pause = false;     // a large pause ended the events early
    // What the reading accepts but a strict reader refuses, which no edit
    // of the framing mends; empty for none.
    std::string unmendable;
    plenkor::ProblemKind error = plenkor::ProblemKind::none;  // any other error
    std::string errortext;
  };

  Reading readchunk(uint16_t track, int32_t tagpos, bool tofileend);
  bool mendtrack(uint16_t track, int32_t tagpos, int32_t& next);
  void closetruncated(uint16_t track, int32_t tagpos, const Reading& reading);
  bool mendtrailing(uint16_t tracks, int32_t at);
  void settrackcount(uint16_t tracks, int32_t at);

  bool tagat(int64_t pos, uint32_t tag);
  // Where a track may end: the end of the file, or the start of a track
  // chunk or of an XF information chunk.
  bool chunkboundary(int64_t pos);
  bool iscutchunkhead(int32_t at);
  bool channelmessagecut();

  void cut(int32_t from, int32_t length, std::string why, plenkor::ProblemKind kind);
  void append(int32_t at, std::string bytes, std::string why, plenkor::ProblemKind kind);
  void set(int32_t at, int32_t width, uint32_t oldvalue, uint32_t newvalue, std::string field,
           std::string why, plenkor::ProblemKind kind);
  void setlength(uint16_t track, int32_t tagpos, const Reading& reading, int64_t end,
                 std::string why, plenkor::ProblemKind kind);
  bool refuse(std::string why);
  void unmendable(const char* what);

  EditList edits_;
  std::string refusal_;

  int32_t headerpos_ = -1;  // of the header chunk's tag
  std::string headererror_;
  Reading reading_;
  bool tofileend_ = false;  // the reading runs to the end of the file
  bool inevents_ = false;   // between trackstart() and the end of the reading
  bool eotseen_ = false;    // the event being read is an end-of-track event
};

}  // namespace korvex

extern template class plenkor::DirectReader<korvex::Mender>;
extern template class plenkor::Decoder<korvex::Mender>;

#endif  // KORVEX_REPAIR_MENDER_H

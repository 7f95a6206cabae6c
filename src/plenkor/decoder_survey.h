// The channel survey that feeds trackstart(): which channels the track's
// channel messages use, judged from what one buffer fill of the track holds.
// It follows the events as the decoder would, stops at anything it cannot
// follow (an F7 status included) and leaves pos_ where it found it. Only a
// read past the end of the file, reported like any other, makes a survey
// more than the channel it finds.
#ifndef PLENKOR_DECODER_SURVEY_H
#define PLENKOR_DECODER_SURVEY_H

#include "plenkor/channel_rules.h"
#include "plenkor/decoder.h"
#include "plenkor/position.h"
#include "plenkor/status.h"
#include "plenkor/system_rules.h"

namespace plenkor {

namespace survey {

constexpr int16_t kNoChannel = -1;
constexpr int16_t kSeveralChannels = -2;
// The most bytes an event reads from where it begins before the survey
// steps over or stops at it: a delta time of 4 bytes, a meta status, its
// type and a length of 4 bytes.
constexpr int64_t kReachPastEnd = 10;
// Where an event that begins inside the survey may have its status past the
// survey's end: in the 4 bytes after it, its delta time reaching over.
constexpr uint16_t kStatusPastEnd = 4;

}  // namespace survey

template <class Receiver>
int16_t Decoder<Receiver>::findtrackchannel(uint32_t chunklen) {
  MidiReader& s = r_;
  if (s.options_ & MidiReader::skipevents) return survey::kNoChannel;
  const int32_t start = s.pos_;
  const uint16_t fill = r_.fillsize(start);
  const auto n = static_cast<uint16_t>(chunklen < fill ? chunklen : fill);
  if constexpr (Receiver::lazysurvey) {
    // Away from the end of the file the survey reads nothing that is not
    // there, so that nothing but the channel can come of it.
    if (int64_t{start} + n + survey::kReachPastEnd <= r_.midilength() && !sysexpastend(start + n)) {
      return survey::kNoChannel;
    }
  }
  if (r_.peekbytes(n) == nullptr) return survey::kNoChannel;

  const int32_t surveyend = start + n;
  const int32_t chunkend = addpos(start, chunklen);
  int16_t result = survey::kNoChannel;
  int16_t runstatus = -1;
  // After an end-of-track event, as the decoder does.
  bool afterend = false;
  while (s.pos_ < surveyend) {
    if (afterend && !endsinside(chunkend, runstatus)) break;
    int16_t channel = survey::kNoChannel;
    if (!surveyevent(runstatus, surveyend, channel, afterend)) break;
    if (channel == survey::kNoChannel) continue;
    if (result == survey::kNoChannel) {
      result = channel;
    } else if (result != channel) {
      result = survey::kSeveralChannels;
      break;
    }
  }
  r_.seek(start);
  return result;
}

// Whether a system exclusive status may lie in the bytes just past the
// survey's end, where an event begun inside it has its status when its delta
// time reaches over: the search for that message's closing F7 has no bound
// of the survey's and may read up to the end of the file. The bytes are
// looked at without moving pos_; true where they cannot be had.
template <class Receiver>
bool Decoder<Receiver>::sysexpastend(int32_t surveyend) {
  MidiReader& s = r_;
  const uint8_t* after = nullptr;
  if constexpr (kOwnWindow) after = s.held(surveyend, survey::kStatusPastEnd);
  if (after == nullptr) {
    const int32_t start = s.pos_;
    s.pos_ = surveyend;
    after = r_.peekbytes(survey::kStatusPastEnd);
    s.pos_ = start;
  }
  if (after == nullptr) return true;
  for (uint16_t i = 0; i < survey::kStatusPastEnd; ++i) {
    if (after[i] == kSysex) return true;
  }
  return false;
}

// Steps over one event; false where the survey must stop. A channel message
// gives its channel, an end-of-track event sets `afterend`.
template <class Receiver>
PLENKOR_EVERY_EVENT bool Decoder<Receiver>::surveyevent(int16_t& runstatus, int32_t surveyend,
                                                        int16_t& channel, bool& afterend) {
  MidiReader& s = r_;
  getvarlen();
  // The status and a channel message's data as readeventat() takes them.
  Cursor c = cursor();
  const int16_t status = takestatus(runstatus, c);
  if (ischannelstatus(status)) takebytes(channelrule(status).databytes, c);
  publish(c);
  if (status < kDataLimit) return false;
  if (status < kSystem) {
    channel = static_cast<int16_t>(status & 0x0F);
    runstatus = status;
    return true;
  }
  switch (status) {
    case kSysex: {
      const uint32_t length =
          sysexlength(static_cast<uint32_t>(surveyend) - static_cast<uint32_t>(s.pos_));
      return length != 0 && r_.skip(static_cast<int32_t>(length));
    }
    case kMeta:
      if (getbyte() == kEndOfTrack) afterend = true;
      r_.skip(static_cast<int32_t>(getvarlen()));
      return true;
    default: {
      const int16_t count = systemdatabytes(status);
      if (count > 0) getbytes(static_cast<uint16_t>(count));
      return count >= 0;
    }
  }
}

}  // namespace plenkor

#endif  // PLENKOR_DECODER_SURVEY_H

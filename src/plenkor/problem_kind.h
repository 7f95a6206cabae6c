// The kinds of problem a file's reading reports. A problem is raised as its
// kind with a text for display (MidiFileWindow::report): the kind says
// whether it is an error or a warning, and a receiver that weighs problems
// does so by the kind, not by the words of the text.
#ifndef PLENKOR_PROBLEM_KIND_H
#define PLENKOR_PROBLEM_KIND_H

#include <cstdint>

namespace plenkor {

enum class ProblemKind : uint8_t {
  none,  // a text raised through error() or warning() without a kind

  // Errors: the reading stops.
  outofmemory,        // "out of memory"
  writefailed,        // "write error (maybe disk full)"
  unexpectedend,      // "unexpected end of file"
  missingheader,      // "missing midi header MThd"
  illegalheader,      // "illegal midi header"
  invalidversion,     // "invalid midi version"
  missingtrack,       // "missing midi track MTrk"
  sysexnotfound,      // "end of sysex not found"
  illegalcommand,     // "illegal midi command %02X"
  unexpectedcommand,  // "unexpected command byte %02X"
  filetoolarge,       // "file too large to check": past what 32-bit positions reach

  // Warnings: the reading goes on.
  eventtoolarge,    // "midi event larger than internal bufsize ignored"
  wrongtype,        // "wrong midi type"
  garbage,          // "%ld bytes garbage at ...": before the header, after a track's end
  invalidnote,      // "invalid note value used"
  invalidvelocity,  // "invalid note velocity used"
  invalidcontrol,   // "invalid control value used"
  invalidprogram,   // "invalid program used"
  largepause,       // "Unrealistic large pause found"
  measuretooshort,  // "measure too short": a time signature off the bar

  // Warnings of the strict checks (MidiReader::strictchecks): what the
  // standard forbids though the reading gets past it.
  strictdatabyte,    // "data byte out of range": a channel or system message's, unchecked otherwise
  strictmetalength,  // "meta event of wrong length"
  strictkeysignature,  // "key signature out of range"
  strictsmpteoffset,   // "SMPTE offset out of range"
  strictpastend,       // "meta event data past end of track"
  strictrunning,       // "running status after meta or sysex event"
  strictsystem,        // "data bytes after system message": F2..FE, running status after it
  strictsysexdata,     // "sysex byte out of range": 0x80 or more before the closing F7
  strictsysexlength,   // "sysex length field wrong": it does not end at the closing F7
  strictoverrun,       // "event data past end of track": an event other than a meta event's

  // Warnings of the content checks, made only while facts are gathered: what
  // a player hears go wrong though the file reads well.
  stucknotes,     // "%llu notes never released": note-ons left sounding at a track's end
  unstrucknotes,  // "%llu notes released never struck": note-offs with no note sounding
};

constexpr bool isstrict(ProblemKind kind) {
  return kind >= ProblemKind::strictdatabyte && kind <= ProblemKind::strictoverrun;
}

constexpr bool iserror(ProblemKind kind) {
  return kind >= ProblemKind::outofmemory && kind <= ProblemKind::filetoolarge;
}

}  // namespace plenkor

#endif  // PLENKOR_PROBLEM_KIND_H

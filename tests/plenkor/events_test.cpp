// The event decoder: one track of event bytes per case, read through the
// whole frame, against the recorded call sequence and the byte count of
// every readevent call. Then the cases that need a real window, direct
// readevent calls, and the channel survey.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plenkor/midi_builder.h"
#include "plenkor/recording_reader.h"

namespace plenkor {
namespace {

using test::Bytes;
using test::RecordingReader;
using test::SmfBuilder;
using test::TempFile;

// With these five options set, note, key pressure, program, channel pressure and pitch bend
// messages come back as rawevent with the status byte and the undecoded data bytes. Control
// changes are not covered, so the case that uses this still expects B0 07 64 to be recorded as
// mainvolume(0,100).
constexpr uint16_t kRawChannel = MidiReader::rawnotes | MidiReader::rawkeypressure |
                                 MidiReader::rawprogram | MidiReader::rawchannelpressure |
                                 MidiReader::rawpitchbend;
// The end of the log for a file whose one track was read through. The track number 1 is fixed
// here, so tests with a second track write out their log in full.
constexpr const char* kTail = "trackend(1)\nendofmidi()\n";

// One track with everything that reading it must produce. The same track bytes can appear in
// several cases with different options, which is how the routing of an event is pinned down.
struct EventCase {
  const char* label;
  Bytes track;      // the track data, delta times included
  // False goes with a log that stops at an error line: after an error neither trackend nor
  // endofmidi is recorded.
  bool read;        // what readmidi returns
  // Begins with trackstart(number, length, channel). The channel is what the survey of the track
  // found before any event was read: 0 to 15 for a single channel, -1 for none. A track of 00 90
  // 3C 40 gives trackstart(1,4,0).
  std::string log;  // everything after the header
  // One entry per readevent call, counted from the status byte on, without the delta time. A note
  // with a written status counts 3, the next one under running status counts 2, and a call that
  // ended in an error counts 0.
  std::vector<int32_t> results;
  // Comes last with a default, so that a case can leave it out and be read with full decoding.
  uint16_t options = 0;
};

// The log of a track that reads to its end: trackstart, the events, the end.
std::string fine(const std::string& start, const std::string& events) {
  // Meant for cases with read set to true; those that fail write their log without the tail.
  return start + events + kTail;
}

// Expected numbers follow from the bytes. Data values of two bytes come low 7 bits first: song
// position 01 02 is 1 + 2 * 128 = 257, pitch bend 00 40 is 64 * 128 = 8192. Tempo is three bytes,
// high first: 07 A1 20 is 500000. File positions count from the start of the file, where the
// header takes 14 bytes and the track header 8, so track data begins at 22. A text event FF 01 7F
// after its delta time therefore has its data at 26, and counts 3 + 127 = 130 bytes, even past the
// end of the file.
const EventCase kCases[] = {
    // Channel messages and running status.
    {"running-status note pair",
     {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C, 0x00},
     true,
     fine("trackstart(1,7,0)\n", "deltatime(0)\nnoteon(0,60,64)\ndeltatime(0)\nnoteoff(0,60,0)\n"),
     {3, 2}},
    {"a data byte after a meta event continues the running status",
     {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x00},
     true,
     fine("trackstart(1,11,0)\n",
          "deltatime(0)\nnoteon(0,60,64)\ndeltatime(0)\ntextevent(01,0,text,)\n"
          "deltatime(0)\nnoteoff(0,60,0)\n"),
     {3, 3, 2}},
    {"a data byte at the start of a track",
     {0x00, 0x3C, 0x40},
     false,
     "trackstart(1,3,-1)\ndeltatime(0)\nerror(illegal midi command 3C)\n",
     {0}},
    {"note value out of range",
     {0x00, 0x90, 0x80, 0x40},
     true,
     fine("trackstart(1,4,0)\n",
          "deltatime(0)\nwarning(invalid note value used)\n"
          "noteon(0,128,64)\n"),
     {3}},
    {"note and velocity out of range",
     {0x00, 0x8A, 0x80, 0x80},
     true,
     fine("trackstart(1,4,10)\n",
          "deltatime(0)\nwarning(invalid note value used)\n"
          "warning(invalid note velocity used)\nnoteoff(10,128,128)\n"),
     {3}},
    {"program out of range",
     {0x00, 0xC2, 0x80},
     true,
     fine("trackstart(1,3,2)\n",
          "deltatime(0)\nwarning(invalid program used)\n"
          "programchange(2,128)\n"),
     {2}},
    {"control value out of range",
     {0x00, 0xB1, 0x07, 0x80},
     true,
     fine("trackstart(1,4,1)\n",
          "deltatime(0)\nwarning(invalid control value used)\n"
          "mainvolume(1,128)\n"),
     {3}},
    {"key pressure, channel pressure, pitch bend",
     {0x00, 0xA4, 0x3C, 0x20, 0x00, 0xD4, 0x30, 0x00, 0xE4, 0x00, 0x40, 0x00, 0x7F, 0x7F},
     true,
     fine("trackstart(1,14,4)\n",
          "deltatime(0)\nkeypressure(4,60,32)\ndeltatime(0)\nchannelpressure(4,48)\n"
          "deltatime(0)\npitchbend(4,8192)\ndeltatime(0)\npitchbend(4,16383)\n"),
     {3, 2, 3, 2}},
    {"raw channel messages",
     {0x00, 0x90, 0x3C, 0x40, 0x00, 0xA0, 0x3C, 0x20, 0x00, 0xC0, 0x05,
      0x00, 0xD0, 0x30, 0x00, 0xE0, 0x00, 0x40, 0x00, 0xB0, 0x07, 0x64},
     true,
     fine("trackstart(1,22,0)\n",
          "deltatime(0)\nrawevent(90,2,3C 40)\ndeltatime(0)\nrawevent(A0,2,3C 20)\n"
          "deltatime(0)\nrawevent(C0,1,05)\ndeltatime(0)\nrawevent(D0,1,30)\n"
          "deltatime(0)\nrawevent(E0,2,00 40)\ndeltatime(0)\nmainvolume(0,100)\n"),
     {3, 3, 2, 2, 3, 3},
     kRawChannel},
    {"rawnotes alone",
     {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C, 0x00, 0x00, 0xC0, 0x05},
     true,
     fine("trackstart(1,10,0)\n",
          "deltatime(0)\nrawevent(90,2,3C 40)\ndeltatime(0)\nrawevent(90,2,3C 00)\n"
          "deltatime(0)\nprogramchange(0,5)\n"),
     {3, 2, 2},
     MidiReader::rawnotes},

    // System common and real-time messages.
    {"unexpected command byte F1",
     {0x00, 0xF1},
     false,
     "trackstart(1,2,-1)\ndeltatime(0)\nerror(unexpected command byte F1)\n",
     {0}},
    {"unexpected command byte FD",
     {0x00, 0xFD},
     false,
     "trackstart(1,2,-1)\ndeltatime(0)\nerror(unexpected command byte FD)\n",
     {0}},
    {"timing clock",
     {0x00, 0xF8, 0x00, 0xFF, 0x2F, 0x00},
     true,
     fine("trackstart(1,6,-1)\n", "deltatime(0)\ntimingclock()\ndeltatime(0)\nendoftrack()\n"),
     {1, 3}},
    {"system common and real-time messages",
     {0x00, 0xF2, 0x01, 0x02, 0x00, 0xF3, 0x05, 0x00, 0xF6, 0x00, 0xFA, 0x00, 0xFB, 0x00, 0xFC,
      0x00, 0xFE},
     true,
     fine("trackstart(1,17,-1)\n",
          "deltatime(0)\nsongposition(257)\ndeltatime(0)\nsongselect(5)\n"
          "deltatime(0)\ntunerequest()\ndeltatime(0)\nmidistart()\ndeltatime(0)\nmidicontinue()\n"
          "deltatime(0)\nmidistop()\ndeltatime(0)\nactivesensing()\n"),
     {3, 2, 1, 1, 1, 1, 1}},
    {"raw system messages",
     {0x00, 0xF2, 0x01, 0x02, 0x00, 0xF3, 0x05, 0x00, 0xF6, 0x00, 0xFE},
     true,
     fine("trackstart(1,11,-1)\n",
          "deltatime(0)\nrawevent(F2,2,01 02)\ndeltatime(0)\nrawevent(F3,1,05)\n"
          "deltatime(0)\nrawevent(F6,0,)\ndeltatime(0)\nrawevent(FE,0,)\n"),
     {3, 2, 1, 1},
     MidiReader::rawsystem},
    {"system messages leave the running status",
     {0x00, 0x91, 0x3C, 0x40, 0x00, 0xF8, 0x00, 0x3C, 0x00},
     true,
     fine("trackstart(1,9,1)\n",
          "deltatime(0)\nnoteon(1,60,64)\ndeltatime(0)\ntimingclock()\n"
          "deltatime(0)\nnoteoff(1,60,0)\n"),
     {3, 1, 2}},

    // System exclusive messages.
    {"General MIDI System On",
     {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00},
     true,
     fine("trackstart(1,12,-1)\n", "deltatime(0)\ngmsystemon()\ndeltatime(0)\nendoftrack()\n"),
     {7, 3}},
    {"GS Reset with device number 3",
     {0x00, 0xF0, 0x0A, 0x41, 0x13, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
     true,
     fine("trackstart(1,13,-1)\n", "deltatime(0)\ngsreset()\n"),
     {12}},
    {"GS mode set with data 7F",
     {0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7},
     true,
     fine("trackstart(1,13,-1)\n", "deltatime(0)\ngsexit()\n"),
     {12}},
    {"XG System On with device number 0x1F",
     {0x00, 0xF0, 0x08, 0x43, 0x1F, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
     true,
     fine("trackstart(1,11,-1)\n", "deltatime(0)\nxgsystemon()\n"),
     {10}},
    {"GS Reset with second byte 0x20 is no GS Reset",
     {0x00, 0xF0, 0x0A, 0x41, 0x20, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
     true,
     fine("trackstart(1,13,-1)\n", "deltatime(0)\nsysexevent(10,41 20 42 12 40 00 7F 00 41 F7)\n"),
     {12}},
    {"General MIDI template takes only device 7F",
     {0x00, 0xF0, 0x05, 0x7E, 0x10, 0x09, 0x01, 0xF7},
     true,
     fine("trackstart(1,8,-1)\n", "deltatime(0)\nsysexevent(5,7E 10 09 01 F7)\n"),
     {7}},
    {"a shorter message is no General MIDI System On",
     {0x00, 0xF0, 0x04, 0x7E, 0x7F, 0x09, 0xF7},
     true,
     fine("trackstart(1,7,-1)\n", "deltatime(0)\nsysexevent(4,7E 7F 09 F7)\n"),
     {6}},
    {"a longer message is no General MIDI System On",
     {0x00, 0xF0, 0x06, 0x7E, 0x7F, 0x09, 0x01, 0x00, 0xF7},
     true,
     fine("trackstart(1,9,-1)\n", "deltatime(0)\nsysexevent(6,7E 7F 09 01 00 F7)\n"),
     {8}},
    {"an escape event is matched like F0",
     {0x00, 0xF7, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
     true,
     fine("trackstart(1,8,-1)\n", "deltatime(0)\ngmsystemon()\n"),
     {7}},
    {"genericsysex skips the templates",
     {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
     true,
     fine("trackstart(1,8,-1)\n", "deltatime(0)\nsysexevent(5,7E 7F 09 01 F7)\n"),
     {7},
     MidiReader::genericsysex},
    {"genericsysex with rawsystem",
     {0x00, 0xF7, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
     true,
     fine("trackstart(1,8,-1)\n", "deltatime(0)\nrawevent(F0,5,7E 7F 09 01 F7)\n"),
     {7},
     MidiReader::genericsysex | MidiReader::rawsystem},
    {"rawsystem alone still tries the templates",
     {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xF0, 0x02, 0x01, 0xF7},
     true,
     fine("trackstart(1,13,-1)\n",
          "deltatime(0)\ngmsystemon()\ndeltatime(0)\n"
          "sysexevent(2,01 F7)\n"),
     {7, 4},
     MidiReader::rawsystem},
    {"a three-byte length field passes the general test",
     {0x00, 0xF0, 0x80, 0x80, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
     true,
     fine("trackstart(1,10,-1)\n", "deltatime(0)\ngmsystemon()\n"),
     {9}},
    {"no length field: everything up to the F7",
     {0x00, 0xF0, 0x41, 0x10, 0x42, 0xF7, 0x00, 0xFF, 0x2F, 0x00},
     true,
     fine("trackstart(1,10,-1)\n",
          "deltatime(0)\nsysexevent(4,41 10 42 F7)\ndeltatime(0)\nendoftrack()\n"),
     {5, 3}},
    {"a wrong length field: the search stops at the first F7",
     {0x00, 0xF0, 0x05, 0x01, 0xF7, 0x02, 0x03, 0x04, 0x05},
     false,
     "trackstart(1,9,-1)\ndeltatime(0)\nsysexevent(3,05 01 F7)\ndeltatime(2)\n"
     "error(illegal midi command 03)\n",
     {4, 0}},
    {"a zero length field is taken as the first byte",
     {0x00, 0xF0, 0x00, 0xF7},
     true,
     fine("trackstart(1,4,-1)\n", "deltatime(0)\nsysexevent(2,00 F7)\n"),
     {3}},
    {"a status F0 as the last byte of the track",
     {0x00, 0xF0},
     false,
     "trackstart(1,2,-1)\ndeltatime(0)\nerror(end of sysex not found)\n",
     {0}},
    {"no terminator",
     {0x00, 0xF0, 0x03, 0x01, 0x02, 0x03},
     false,
     "trackstart(1,6,-1)\ndeltatime(0)\nerror(end of sysex not found)\n",
     {0}},
    {"an escape event without terminator",
     {0x00, 0xF7, 0x02, 0x10, 0x11},
     false,
     "trackstart(1,5,-1)\ndeltatime(0)\nerror(end of sysex not found)\n",
     {0}},
    {"a message split into packets is not joined",
     {0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x00, 0xF7, 0x02, 0x10, 0xF7, 0x00, 0xFF, 0x2F, 0x00},
     false,
     "trackstart(1,15,-1)\ndeltatime(0)\nsysexevent(6,03 43 12 00 00 F7)\ndeltatime(2)\n"
     "error(illegal midi command 10)\n",
     {7, 0}},

    // Meta events.
    {"tempo",
     {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00},
     true,
     fine("trackstart(1,11,-1)\n", "deltatime(0)\nsettempo(500000)\ndeltatime(0)\nendoftrack()\n"),
     {6, 3}},
    {"tempo of length 2 takes its third byte from the next event",
     {0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00, 0xFF, 0x2F, 0x00},
     true,
     fine("trackstart(1,10,-1)\n", "deltatime(0)\nsettempo(499968)\ndeltatime(0)\nendoftrack()\n"),
     {5, 3}},
    {"time signature 6/8",
     {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08},
     true,
     fine("trackstart(1,8,-1)\n", "deltatime(0)\ntimesignature(6,8,24,8)\n"),
     {7}},
    {"time signature exponent 15 in 16 bits",
     {0x00, 0xFF, 0x58, 0x04, 0x04, 0x0F, 0x18, 0x08},
     true,
     fine("trackstart(1,8,-1)\n", "deltatime(0)\ntimesignature(4,-32768,24,8)\n"),
     {7}},
    {"time signature exponent 16",
     {0x00, 0xFF, 0x58, 0x04, 0x04, 0x10, 0x18, 0x08},
     true,
     fine("trackstart(1,8,-1)\n", "deltatime(0)\ntimesignature(4,0,24,8)\n"),
     {7}},
    {"time signature of length 3",
     {0x00, 0xFF, 0x58, 0x03, 0x06, 0x03, 0x18},
     true,
     fine("trackstart(1,7,-1)\n", "deltatime(0)\nmetaevent(58,3,06 03 18)\n"),
     {6}},
    {"key signatures in range",
     {0x00, 0xFF, 0x59, 0x02, 0xF9, 0x01, 0x00, 0xFF, 0x59, 0x02, 0x07, 0x00},
     true,
     fine("trackstart(1,12,-1)\n",
          "deltatime(0)\nkeysignature(-7,1)\ndeltatime(0)\nkeysignature(7,0)\n"),
     {5, 5}},
    {"key signatures out of range",
     {0x00, 0xFF, 0x59, 0x02, 0x08, 0x00, 0x00, 0xFF, 0x59, 0x02, 0xF8, 0x01,
      0x00, 0xFF, 0x59, 0x02, 0x00, 0x02, 0x00, 0xFF, 0x59, 0x01, 0x00},
     true,
     fine("trackstart(1,23,-1)\n",
          "deltatime(0)\nmetaevent(59,2,08 00)\ndeltatime(0)\nmetaevent(59,2,F8 01)\n"
          "deltatime(0)\nmetaevent(59,2,00 02)\ndeltatime(0)\nmetaevent(59,1,00)\n"),
     {5, 5, 5, 4}},
    {"SMPTE offset",
     {0x00, 0xFF, 0x54, 0x05, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x54,
      0x05, 0xFF, 0x3B, 0x3B, 0x1D, 0x63, 0x00, 0xFF, 0x54, 0x01, 0x61},
     true,
     fine("trackstart(1,23,-1)\n",
          "deltatime(0)\nsmpteoffset(3,1,0,0,0,0)\ndeltatime(0)\nsmpteoffset(7,31,59,59,29,99)\n"
          "deltatime(0)\nmetaevent(54,1,61)\n"),
     {8, 8, 4}},
    {"end of track with 4 bytes after it",
     {0x00, 0xFF, 0x2F, 0x00, 0x00, 0xF8, 0x00, 0xF8},
     true,
     fine("trackstart(1,8,-1)\n",
          "deltatime(0)\nwarning(4 bytes garbage at end of track 1)\nendoftrack()\n"
          "deltatime(0)\ntimingclock()\ndeltatime(0)\ntimingclock()\n"),
     {3, 1, 1}},
    {"text kinds",
     {0x00, 0xFF, 0x01, 0x00, 0x00, 0xFF, 0x02, 0x01, 0x41, 0x00, 0xFF, 0x03, 0x02, 0x42,
      0x43, 0x00, 0xFF, 0x04, 0x00, 0x00, 0xFF, 0x05, 0x00, 0x00, 0xFF, 0x06, 0x00, 0x00,
      0xFF, 0x07, 0x00, 0x00, 0xFF, 0x08, 0x00, 0x00, 0xFF, 0x0F, 0x01, 0x44},
     true,
     fine("trackstart(1,40,-1)\n",
          "deltatime(0)\ntextevent(01,0,text,)\ndeltatime(0)\ntextevent(02,1,copyright,41)\n"
          "deltatime(0)\ntextevent(03,2,trackname,42 43)\ndeltatime(0)\n"
          "textevent(04,0,instrument,)\ndeltatime(0)\ntextevent(05,0,lyric,)\n"
          "deltatime(0)\ntextevent(06,0,marker,)\ndeltatime(0)\ntextevent(07,0,cuepoint,)\n"
          "deltatime(0)\ntextevent(08,0,null,)\ndeltatime(0)\ntextevent(0F,1,null,44)\n"),
     {3, 4, 5, 3, 3, 3, 3, 3, 4}},
    {"sequence number, channel prefix, port and others",
     {0x00, 0xFF, 0x00, 0x02, 0x01, 0x02, 0x00, 0xFF, 0x20, 0x01, 0x05,
      0x00, 0xFF, 0x21, 0x01, 0x03, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF,
      0x21, 0x02, 0x03, 0x04, 0x00, 0xFF, 0x7F, 0x03, 0x43, 0x01, 0x02},
     true,
     fine("trackstart(1,33,-1)\n",
          "deltatime(0)\nsequencenumber(258)\ndeltatime(0)\nchannelprefix(5)\n"
          "deltatime(0)\nmidiport(3)\ndeltatime(0)\nmetaevent(00,0,)\n"
          "deltatime(0)\nmetaevent(21,2,03 04)\ndeltatime(0)\nmetaevent(7F,3,43 01 02)\n"),
     {5, 4, 4, 3, 5, 6}},
    {"rawsystem: end of track goes raw without the warning",
     {0x00, 0xFF, 0x2F, 0x00, 0x00, 0xF8},
     true,
     fine("trackstart(1,6,-1)\n",
          "deltatime(0)\nrawevent(FF,2,2F 00)\ndeltatime(0)\n"
          "rawevent(F8,0,)\n"),
     {3, 1},
     MidiReader::rawsystem},
    {"rawsystem: the type and length field go with the data",
     {0x00, 0xFF, 0x03, 0x04, 0x41, 0x42, 0x43, 0x44},
     true,
     fine("trackstart(1,8,-1)\n", "deltatime(0)\nrawevent(FF,6,03 04 41 42 43 44)\n"),
     {7},
     MidiReader::rawsystem},
    {"genericmeta: everything but the end of track undecoded",
     {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
      0x00, 0xFF, 0x2F, 0x00},
     true,
     fine("trackstart(1,19,-1)\n",
          "deltatime(0)\nmetaevent(58,4,06 03 18 08)\ndeltatime(0)\nmetaevent(51,3,07 A1 20)\n"
          "deltatime(0)\nendoftrack()\n"),
     {7, 6, 3},
     MidiReader::genericmeta},
    {"meta length runs past the end of the file",
     {0x00, 0xFF, 0x01, 0x7F},
     true,
     fine("trackstart(1,4,-1)\n", "deltatime(0)\nmetafileevent(01,26,127)\n"),
     {130}},

    // Pitch bend sensitivity.
    {"pitch bend range with written status",
     {0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C},
     true,
     fine("trackstart(1,12,0)\n", "deltatime(0)\npitchbendrange(0,12)\n"),
     {11}},
    {"pitch bend range: the value of controller 101 plays no part",
     {0x00, 0xB5, 0x65, 0x7F, 0x00, 0xB5, 0x64, 0x00, 0x00, 0xB5, 0x06, 0x02},
     true,
     fine("trackstart(1,12,5)\n", "deltatime(0)\npitchbendrange(5,2)\n"),
     {11}},
    {"pitch bend range with running status is not merged",
     {0x00, 0xB0, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x0C},
     true,
     fine("trackstart(1,10,0)\n",
          "deltatime(0)\nrpnmsb(0,0)\ndeltatime(0)\nrpnlsb(0,0)\n"
          "deltatime(0)\ndataentry(0,12)\n"),
     {3, 2, 2}},
    {"pitch bend range: another RPN is not merged",
     {0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x01, 0x00, 0xB0, 0x06, 0x0C},
     true,
     fine("trackstart(1,12,0)\n",
          "deltatime(0)\nrpnmsb(0,0)\ndeltatime(0)\nrpnlsb(0,1)\n"
          "deltatime(0)\ndataentry(0,12)\n"),
     {3, 3, 3}},
    {"pitch bend range: a delay between the controllers is not merged",
     {0x00, 0xB0, 0x65, 0x00, 0x01, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C},
     true,
     fine("trackstart(1,12,0)\n",
          "deltatime(0)\nrpnmsb(0,0)\ndeltatime(1)\nrpnlsb(0,0)\n"
          "deltatime(0)\ndataentry(0,12)\n"),
     {3, 3, 3}},
    {"pitch bend range under genericcontrol",
     {0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C},
     true,
     fine("trackstart(1,12,0)\n",
          "deltatime(0)\ncontrolchange(0,101,0)\ndeltatime(0)\ncontrolchange(0,100,0)\n"
          "deltatime(0)\ncontrolchange(0,6,12)\n"),
     {3, 3, 3},
     MidiReader::genericcontrol},
};

// Runs each case through readmidi, so that header, survey, delta times and track end take part as
// well as the decoder. Many tracks have no end of track event: the length in the track header is
// enough to end them.
TEST(Events, DecodesTrackData) {
  for (const EventCase& c : kCases) {
    // Names the case in a failure message, since all cases share the same expectations below.
    SCOPED_TRACE(c.label);
    // Other data after the track: the memory window then holds every event of
    // the track with room to spare, as a file window would.
    Bytes file = SmfBuilder().header(0, 1, 96).track(c.track).garbage(16).bytes();
    RecordingReader r(file);
    // The options have to be in place before readmidi, because they decide which operation each
    // event is passed to.
    r.setoptions(c.options);
    EXPECT_EQ(r.readmidi(), c.read);
    // The header is the same for every case, so its log line is added here and the table starts at
    // trackstart.
    EXPECT_EQ(r.log, "header(0,1,96)\n" + c.log);
    // Checks the byte counts apart from the log. A decoder could call the right operation and
    // still leave the reader at a wrong place; the last event of a track would not show that in
    // the log.
    EXPECT_EQ(r.results, c.results);
  }
}

// The second track starts with the data byte 3C. If the status 90 of the first track were carried
// over, 3C 00 would be read as a note off; instead the byte has no status to belong to and reading
// ends with an error.
TEST(Events, RunningStatusDoesNotCrossTracks) {
  Bytes file = SmfBuilder()
                   .header(1, 2, 96)
                   .track({0x00, 0x90, 0x3C, 0x40})
                   .track({0x00, 0x3C, 0x00})
                   .bytes();
  RecordingReader r(file);
  EXPECT_FALSE(r.readmidi());
  // The first track is closed normally by its length, and the second gets its trackstart with
  // channel -1, because the survey too starts each track without a running status.
  EXPECT_EQ(r.log,
            "header(1,2,96)\ntrackstart(1,4,0)\ndeltatime(0)\nnoteon(0,60,64)\ntrackend(1)\n"
            "trackstart(2,3,-1)\ndeltatime(0)\nerror(illegal midi command 3C)\n");
}

// In a file of type 1 the tempo usually stands in the first track and applies to all of them. The
// second track holds nothing but its end, so a reset of the tempo at the start of a track would
// show in the final value.
TEST(Events, TempoStaysInForceForLaterTracks) {
  Bytes file = SmfBuilder()
                   .header(1, 2, 96)
                   .track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40})
                   .track({0x00, 0xFF, 0x2F, 0x00})
                   .bytes();
  RecordingReader r(file);
  // An assertion that ends the test, since the tempo left by a reading that failed would say
  // nothing.
  ASSERT_TRUE(r.readmidi());
  // The tempo bytes 0F 42 40 are 1000000 microseconds per quarter note.
  EXPECT_EQ(r.tempo_, 1000000u);
}

// Like EventCase, but for tracks of one large event and an end of track, read from a real file.
// There is no flag for failure: every case is expected to read to its end.
struct WindowCase {
  const char* label;
  Bytes track;
  // Just the line of the large event. The delta times, the end of track and the closing lines are
  // the same in form for each case, and the test adds them.
  std::string events;  // the log between trackstart and trackend
  // The large event first, then 3 for the end of track. For a message of 1024 bytes the first is 1
  // status byte + 2 length bytes + 1024 = 1027.
  std::vector<int32_t> results;
  uint16_t options = 0;
};

// A system exclusive message of `length` bytes, the closing F7 included,
// with its length field, after a zero delta time.
Bytes sysextrack(uint32_t length) {
  // The length is written as two bytes of 7 bits, the high one first with its top bit set: 1024
  // becomes 88 00, 1023 becomes 87 7F, 2000 becomes 8F 50. Two bytes can hold up to 16383. They
  // are written even for a small length, so that the message begins at the same offset whatever
  // its size.
  Bytes track = {0x00, 0xF0, static_cast<uint8_t>(0x80 | (length >> 7)),
                 static_cast<uint8_t>(length & 0x7F)};
  // The filler is one short of the length because the closing F7 counts as part of it. It must not
  // contain F7, or the message would have an earlier end.
  track.insert(track.end(), length - 1, 0x01);
  track.push_back(0xF7);
  // These four bytes must stay last: a test below inserts a note in front of them by counting back
  // from the end.
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  return track;
}

// A text meta event of 2000 bytes (length field 8F 50), then the end of track.
Bytes longtexttrack() {
  // 8F 50 is 15 * 128 + 80 = 2000. With the track at 22 the type byte lies at 24 and the text at
  // 27. Under rawsystem the event is handed over from the type byte on, which makes 1 + 2 + 2000 =
  // 2003 bytes.
  Bytes track = {0x00, 0xFF, 0x01, 0x8F, 0x50};
  track.insert(track.end(), 2000, 'a');
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  return track;
}

// Checks on which side of the limit an event falls. With a buffer of 1024 bytes a message of 1023
// is still passed on as data in memory, while one of 1024 is passed on as stream, position and
// length. The byte counts returned by readevent are worked out the same way on both sides.
TEST(Events, EventsTooLargeForTheWindowAreHandedOverByPosition) {
  // Track data begins at 22; the message's first byte after its two-byte
  // length field at 26. Other data after the track keeps the window full.
  const WindowCase kCases[] = {
      {"sysex exactly as long as the buffer holds from its first byte",
       sysextrack(1024),
       "sysexfileevent(26,1024)\n",
       {1027, 3}},
      {"the same under rawsystem",
       sysextrack(1024),
       "rawfileevent(F0,26,1024)\n",
       {1027, 3},
       MidiReader::rawsystem},
      {"sysex one byte shorter is read into memory",
       sysextrack(1023),
       "sysexevent(1023,01 01 01 01 ... F7)\n",
       {1026, 3}},
      {"meta event larger than the buffer",
       longtexttrack(),
       "metafileevent(01,27,2000)\n",
       {2004, 3}},
      {"the same under rawsystem: type and length field included",
       longtexttrack(),
       "rawfileevent(FF,24,2003)\n",
       {2004, 3},
       MidiReader::rawsystem},
  };
  for (const WindowCase& c : kCases) {
    SCOPED_TRACE(c.label);
    // A file on disk is needed here, because the operations under test hand over a stream. The
    // 1100 bytes after the track are more than one window, so the end of the file does not shorten
    // the window while the track is read.
    TempFile file(SmfBuilder().header(0, 1, 96).track(c.track).garbage(1100).bytes());
    RecordingReader r(file.name(), kReadWindow);
    r.setoptions(c.options);
    // The lengths 1023 and 1024 in the table are chosen for this buffer size. With another size
    // the cases would no longer sit at the limit, so the test stops here rather than report
    // confusing differences.
    ASSERT_EQ(r.bufsize(), 1024);
    EXPECT_TRUE(r.readmidi());
    // Under rawsystem the end of track event is passed on raw too, with its type 2F and length 00
    // as data.
    const std::string endoftrack =
        (c.options & MidiReader::rawsystem) ? "rawevent(FF,2,2F 00)\n" : "endoftrack()\n";
    // The length in trackstart is taken from the track itself: 4 + 1024 + 4 = 1032 for the message
    // of 1024 bytes. The channel is -1 because none of these tracks has a channel message.
    EXPECT_EQ(r.log, "header(0,1,96)\ntrackstart(1," + std::to_string(c.track.size()) +
                         ",-1)\ndeltatime(0)\n" + c.events + "deltatime(0)\n" + endoftrack +
                         "trackend(1)\nendofmidi()\n");
    EXPECT_EQ(r.results, c.results);
    // The text fileevent is common to sysexfileevent, metafileevent and rawfileevent. The case
    // read into memory gets no stream, so there is nothing to compare for it.
    if (r.log.find("fileevent") != std::string::npos) {
      // The operation must receive the very stream the reader works on, since the position it is
      // given refers to that file.
      EXPECT_EQ(r.lastfile, r.stream());
    }
  }
}

// Reads every system exclusive message handed over by position from the
// stream itself, and leaves the stream somewhere else.
class StreamReadingReader : public RecordingReader {
 public:
  using RecordingReader::RecordingReader;
  // Records the call first, so that the log shows the position and length even if reading the
  // message fails afterwards.
  void sysexfileevent(std::FILE* file, int32_t pos, int32_t len) override {
    RecordingReader::sysexfileevent(file, pos, len);
    Bytes message(static_cast<size_t>(len));
    // The position is an offset from the start of the file. A failing ASSERT returns from this
    // operation alone, not from the test; the line with the last byte is then absent and the
    // comparison of the logs fails as well.
    ASSERT_EQ(std::fseek(file, pos, SEEK_SET), 0);
    // The message is read as a single item, so a short read gives 0 instead of a smaller count.
    ASSERT_EQ(std::fread(message.data(), message.size(), 1, file), 1u);
    // F7 as the last byte shows that position and length fit together: an error of one in either
    // would bring up a filler byte or the byte after the message.
    log += "last byte " + test::hexcode(message.back()) + "\n";
    // Moves the stream to the header, far from the next event. A reader that went on from wherever
    // the stream stands would decode header bytes as events.
    std::fseek(file, 0, SEEK_SET);
  }
};

// An operation that gets the stream may use it freely, and the reader has to find its own place
// again afterwards. The note behind the message proves that it does.
TEST(Events, HandlerMayReadAndMoveTheStream) {
  Bytes track = sysextrack(2000);
  // Puts a note on channel 0 between the message and the end of track, which makes the track 2008
  // + 4 = 2012 bytes. The log still expects channel -1, because the note lies about 2000 bytes
  // into the track, beyond what the survey looks at.
  track.insert(track.end() - 4, {0x00, 0x90, 0x3C, 0x40});
  TempFile file(SmfBuilder().header(0, 1, 96).track(track).bytes());
  StreamReadingReader r(file.name(), kReadWindow);
  EXPECT_TRUE(r.readmidi());
  EXPECT_EQ(r.log,
            "header(0,1,96)\ntrackstart(1,2012,-1)\ndeltatime(0)\n"
            "sysexfileevent(26,2000)\nlast byte F7\ndeltatime(0)\nnoteon(0,60,64)\n"
            "deltatime(0)\nendoftrack()\ntrackend(1)\nendofmidi()\n");
}

// Input for a single readevent call with no header or track around it, so the log holds nothing
// but what that call records.
struct DirectCase {
  const char* label;
  Bytes bytes;  // from the status byte on
  // 0 in every case here, as an event without all its data bytes is not counted as read.
  int32_t result;
  std::string log;
};

// The data ends inside the event, with no bytes behind it that could be taken instead. Such an
// event must not reach its operation. A cut control change ends silently, while the other messages
// report the end of the file.
TEST(Events, ReadeventStopsWhereTheDataEnds) {
  const DirectCase kCases[] = {
      {"control change without its two data bytes: no report", {0xB0, 0x07}, 0, ""},
      {"note without its velocity", {0x90, 0x3C}, 0, "error(unexpected end of file)\n"},
      {"program change without its program", {0xC0}, 0, "error(unexpected end of file)\n"},
      {"song position without its second byte", {0xF2, 0x01}, 0, "error(unexpected end of file)\n"},
      {"nothing at all", {}, 0, "error(unexpected end of file)\n"},
  };
  for (const DirectCase& c : kCases) {
    SCOPED_TRACE(c.label);
    Bytes file = {0x00};  // a delta time in front, so that the block is never empty
    for (uint8_t b : c.bytes) file.push_back(b);
    RecordingReader r(file);
    // Steps over the byte put in front, so that readevent starts at the status byte.
    r.seek(1);
    // The argument is the size of the whole file, including the byte in front, not the count of
    // bytes left to read.
    EXPECT_EQ(r.readevent(static_cast<int32_t>(file.size())), c.result);
    EXPECT_EQ(r.log, c.log);
  }
}

// Once abort_ is set, readevent must return before it touches anything: nothing consumed, nothing
// recorded, although a complete note on is waiting.
TEST(Events, ReadeventDoesNothingWhileAborted) {
  Bytes file = {0x90, 0x3C, 0x40};
  RecordingReader r(file);
  r.abort_ = 1;
  EXPECT_EQ(r.readevent(3), 0);
  EXPECT_EQ(r.midipos(), 0);
  EXPECT_EQ(r.log, "");
}

// The length field says 1, but a tempo is read as three bytes, and the file has one. The event
// still counts 4 bytes: status, type, length and the one data byte announced.
TEST(Events, TempoCutByTheEndOfFileIsStillPassedOn) {
  // The file ends inside the three tempo bytes: reported, passed on as 0.
  Bytes file = {0xFF, 0x51, 0x01, 0x07};
  RecordingReader r(file);
  // The 7 lies beyond the 4 bytes of the file, so what stops the tempo is the end of the data and
  // not the limit passed in.
  EXPECT_EQ(r.readevent(7), 4);
  EXPECT_EQ(r.log, "error(unexpected end of file)\nsettempo(0)\n");
  // The report of the error sets abort_, yet settempo is still called after it, as the order of
  // the log shows.
  EXPECT_TRUE(r.abort_);
}

// Once the first track has started, fails every request that touches one
// byte of the file, as a read error there would.
class FlakyReader : public RecordingReader {
 public:
  // The fault is armed from oncall when trackstart is recorded. The survey runs before that and
  // reads the same bytes, so a fault active from the beginning would strike there instead of in
  // the event. Because oncall is used for this, a test that sets its own oncall on this reader
  // would never arm it.
  FlakyReader(Bytes& file, int32_t bad) : RecordingReader(file), bad_(bad) {
    oncall = [](RecordingReader& r, const std::string& operation) {
      if (operation == "trackstart") static_cast<FlakyReader&>(r).armed_ = true;
    };
  }
  uint8_t* peekbytes(uint16_t n) override {
    // Fails when the bad byte is among the n bytes from pos_ on. With the bad byte at 26 and the
    // reader at 24, a request for 2 bytes succeeds and one for 3 fails, so type and length can
    // still be read.
    if (armed_ && pos_ <= bad_ && bad_ < pos_ + n) return nullptr;
    return RecordingReader::peekbytes(n);
  }

 private:
  // An offset from the start of the file, compared directly with pos_.
  int32_t bad_;
  bool armed_ = false;
};

// The file is complete; the fault comes from FlakyReader. What varies is how many reports one bad
// byte causes and whether the operation is called all the same.
struct ReadErrorCase {
  const char* label;
  Bytes track;        // a meta event whose first data byte, at 26, cannot be read
  std::string event;  // what is recorded after the reports
  // 1 where the data is fetched in one request. Time and key signatures fetch their bytes one at a
  // time and each attempt is reported, which gives 4 and 2 although a single byte is bad.
  int errors;
  uint16_t options = 0;
};

// An operation must not be called with data that could not be fetched. Tempo is the exception and
// is passed on as 0. In each case readmidi returns false and the log stops without trackend.
TEST(Events, OperationsWhoseBytesCannotBeReadAreNotCalled) {
  const ReadErrorCase kCases[] = {
      {"text", {0x00, 0xFF, 0x01, 0x02, 0x41, 0x42}, "", 1},
      {"other meta type", {0x00, 0xFF, 0x7F, 0x02, 0x41, 0x42}, "", 1},
      {"raw meta", {0x00, 0xFF, 0x03, 0x02, 0x41, 0x42}, "", 1, MidiReader::rawsystem},
      {"generic meta", {0x00, 0xFF, 0x58, 0x02, 0x41, 0x42}, "", 1, MidiReader::genericmeta},
      {"SMPTE offset", {0x00, 0xFF, 0x54, 0x05, 0x61, 0x00, 0x00, 0x00, 0x00}, "", 1},
      {"sequence number", {0x00, 0xFF, 0x00, 0x02, 0x01, 0x02}, "", 1},
      {"channel prefix", {0x00, 0xFF, 0x20, 0x01, 0x05}, "", 1},
      {"port", {0x00, 0xFF, 0x21, 0x01, 0x03}, "", 1},
      {"time signature: each byte read fails",
       {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08},
       "",
       4},
      {"key signature: each byte read fails", {0x00, 0xFF, 0x59, 0x02, 0xF9, 0x01}, "", 2},
      // The tempo is passed on with what could be read, as at an end of file.
      {"tempo", {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, "settempo(0)\n", 1},
  };
  for (const ReadErrorCase& c : kCases) {
    SCOPED_TRACE(c.label);
    Bytes file = SmfBuilder().header(0, 1, 96).track(c.track).garbage(16).bytes();
    // Offset 26 is 22 for the start of the track plus delta time, FF, type and a one-byte length
    // field. A case with a longer delta time or length field would need another offset.
    FlakyReader r(file, 26);
    r.setoptions(c.options);
    EXPECT_FALSE(r.readmidi());
    std::string reports;
    for (int i = 0; i < c.errors; ++i) reports += "error(unexpected end of file)\n";
    EXPECT_EQ(r.log, "header(0,1,96)\ntrackstart(1," + std::to_string(c.track.size()) +
                         ",-1)\ndeltatime(0)\n" + reports + c.event);
  }
}

// Calls findtrackchannel directly on bare track bytes, so that its answer can be checked without
// reading the track.
struct SurveyCase {
  const char* label;
  Bytes track;
  // How many bytes from the current position belong to the track. It may be smaller than the data
  // given, to show that the survey stops there.
  uint32_t chunklen;
  // 0 to 15 if one channel is found, -1 if none, -2 if there is more than one.
  int16_t channel;
  uint16_t options = 0;
};

// The survey has to step through events exactly as the decoder does, or it would take data bytes
// for status bytes. It gives up quietly on data it cannot follow.
TEST(Events, ChannelSurvey) {
  // Channel 0 in the first four bytes, channel 9 in the next four. The same bytes give -2 in full,
  // 0 when cut to 4 bytes and -1 under skipevents.
  const Bytes kTwoChannels = {0x00, 0x90, 0x3C, 0x40, 0x00, 0x99, 0x24, 0x40};
  // Wrong event sizes change the answer. If the pitch bend E0 00 40 were taken to have one data
  // byte, 40 would be read as a delta time, 00 as running status data and 91 3C as the next delta
  // time; the status 91 would go unseen and the result would be 0 instead of -2.
  const SurveyCase kCases[] = {
      {"channels 0 and 9", kTwoChannels, 8, -2},
      {"a pitch bend has two data bytes", {0x00, 0xE0, 0x00, 0x40, 0x00, 0x91, 0x3C, 0x40}, 8, -2},
      {"only the chunk length is surveyed", kTwoChannels, 4, 0},
      {"skipevents makes no survey", kTwoChannels, 8, -1, MidiReader::skipevents},
      {"only meta events", {0x00, 0xFF, 0x01, 0x02, 0x41, 0x42, 0x00, 0xFF, 0x2F, 0x00}, 10, -1},
      {"one channel through one-byte messages and running status",
       {0x00, 0xC5, 0x01, 0x00, 0xD5, 0x10, 0x00, 0x95, 0x3C, 0x40, 0x00, 0x3C, 0x00},
       13,
       5},
      {"a system exclusive message is stepped over",
       {0x00, 0xF0, 0x03, 0x01, 0x02, 0xF7, 0x00, 0x93, 0x3C, 0x40},
       10,
       3},
      {"an escape event ends the survey",
       {0x00, 0xF7, 0x02, 0x10, 0xF7, 0x00, 0x93, 0x3C, 0x40},
       9,
       -1},
      {"system messages are stepped over",
       {0x00, 0xF2, 0x01, 0x02, 0x00, 0xF3, 0x01, 0x00, 0xF8, 0x00, 0x96, 0x3C, 0x40},
       13,
       6},
      {"a data byte without running status ends the survey",
       {0x00, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x40},
       7,
       -1},
      {"an unknown status ends the survey", {0x00, 0xF1, 0x00, 0x92, 0x3C, 0x40}, 6, -1},
      {"a message without terminator ends the survey",
       {0x00, 0xF0, 0x03, 0x01, 0x02, 0x03, 0x00, 0x94, 0x3C, 0x40},
       10,
       -1},
  };
  for (const SurveyCase& c : kCases) {
    SCOPED_TRACE(c.label);
    Bytes file = {0x4D};  // a byte before the track data: the survey starts at pos_
    for (uint8_t b : c.track) file.push_back(b);
    RecordingReader r(file);
    // Set before the survey, because skipevents makes it return -1 without looking at the data.
    r.setoptions(c.options);
    r.seek(1);
    EXPECT_EQ(r.findtrackchannel(c.chunklen), c.channel);
    // The events are read from the same position after the survey, so it must leave the reader
    // where it found it, also when it breaks off early.
    EXPECT_EQ(r.midipos(), 1) << "pos_ unchanged";
    // No operation is called and no error reported, even for the malformed tracks: reporting is
    // left to the actual reading of the events.
    EXPECT_EQ(r.log, "");
  }
}

}  // namespace
}  // namespace plenkor

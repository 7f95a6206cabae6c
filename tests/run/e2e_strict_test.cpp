// --strict: what the standard forbids and strict readers refuse, though the
// reading gets past it. One fixture a rule, with the bytes that break it and
// the line korvex prints; without --strict each of them is what it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/e2e_support.h"

namespace korvex_e2e {
namespace {

// Builds small MIDI files from raw bytes, runs the program on them with and without --strict, and
// compares what it prints. A table holds one fixture for each broken rule with the line expected
// in both modes, and a single test walks through it. Its counterpart feeds values at the very edge
// of the allowed ranges and expects no finding. The remaining tests combine --strict with other
// options and with an index shared between strict and plain runs, where the order of the runs is
// what is being tested.
std::string end_of_track() { return bytes({0x00, 0xFF, 0x2F, 0x00}); }
// A note on at delta 0, note 0x3C with velocity 0x40. It also sets running status 0x90, which
// several fixtures lean on: the bytes 00 3C 00 after it mean delta 0, then the same note with
// velocity 0 and no status byte written.
std::string note_on() { return bytes({0x00, 0x90, 0x3C, 0x40}); }

struct StrictCase {
  const char* rule;
  std::string file;
  std::string line;   // with --strict, after "x.mid: "
  std::string plain;  // without it: "" for clean
  // More than 1 where a file has a second fault, or where one event breaks two rules. The verdict
  // line shows only one of them, so the count is what catches a problem lost or reported twice.
  int problems = 1;   // listed by --strict --all
};

// The problems that --all lists under a file's verdict line.
int listed(const std::string& out) {
  int count = 0;
  // Problem lines are indented by two spaces, so each newline followed by two spaces is one
  // problem. The verdict line comes first and supplies the newline before the first of them; empty
  // output counts 0.
  for (size_t at = out.find("\n  "); at != std::string::npos; at = out.find("\n  ", at + 1)) {
    ++count;
  }
  return count;
}

// Lengths and data are chosen so that the fault is small and exact. The text in the two-track
// fixture claims 0x0A, 10 bytes, but its track holds only 0x41 and 0x42; the other eight would be
// the tag and length of the next chunk. The note on 90 3C there lacks one byte, which would be the
// next chunk's first.
std::vector<StrictCase> strict_cases() {
  const auto single = [](const std::string& events) { return Smf::single_track(events); };
  // Puts the events in a track chunk just as given, for the fixture that brings its own end of
  // track: its bytes FF 2F 48 must be the last in the file, so that the claimed 72 bytes do not
  // exist.
  const auto alone = [](const std::string& events) {
    return Smf::header(0, 1, 96) + Smf::track(events);
  };
  // A key signature's first byte is signed: 0xF8 is -8, one flat too many. An SMPTE offset's first
  // byte holds the frame rate in bits 5 and 6 and the hour in the low five: 0x60 is 30 frames a
  // second at hour 0, 0x18 is 24 frames a second at hour 24. Frames count from 0, so frame 0x1E,
  // 30, is already out of range at 30 a second. In F0 02 7E 7F F7 the length 2 covers 7E and 7F
  // and leaves the closing F7 outside.
  return {
      {"key signature of eight sharps", single(bytes({0x00, 0xFF, 0x59, 0x02, 0x08, 0x00})),
       "key signature out of range [Warning(-43)]", ""},
      {"key signature of eight flats", single(bytes({0x00, 0xFF, 0x59, 0x02, 0xF8, 0x01})),
       "key signature out of range [Warning(-43)]", ""},
      {"key signature of mode 2", single(bytes({0x00, 0xFF, 0x59, 0x02, 0xFD, 0x02})),
       "key signature out of range [Warning(-43)]", ""},
      {"key signature of three bytes", single(bytes({0x00, 0xFF, 0x59, 0x03, 0x00, 0x00, 0x00})),
       "meta event of wrong length [Warning(-42)]", ""},
      // Its values are not judged by a length they do not have: one problem.
      {"key signature of three bytes out of range",
       single(bytes({0x00, 0xFF, 0x59, 0x03, 0x08, 0x02, 0x00})),
       "meta event of wrong length [Warning(-42)]", ""},
      {"SMPTE offset of four bytes out of range",
       single(bytes({0x00, 0xFF, 0x54, 0x04, 0x18, 0x3C, 0x3C, 0x1E})),
       "meta event of wrong length [Warning(-42)]", ""},
      {"tempo of two bytes", single(bytes({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1})),
       "meta event of wrong length [Warning(-42)]", ""},
      {"time signature of three bytes", single(bytes({0x00, 0xFF, 0x58, 0x03, 0x04, 0x02, 0x18})),
       "meta event of wrong length [Warning(-42)]", ""},
      {"sequence number of one byte", single(bytes({0x00, 0xFF, 0x00, 0x01, 0x05})),
       "meta event of wrong length [Warning(-42)]", ""},
      {"channel prefix of two bytes", single(bytes({0x00, 0xFF, 0x20, 0x02, 0x00, 0x00})),
       "meta event of wrong length [Warning(-42)]", ""},
      {"port of no byte", single(bytes({0x00, 0xFF, 0x21, 0x00})),
       "meta event of wrong length [Warning(-42)]", ""},
      {"an end of track claiming 72 bytes at the end of the file",
       alone(note_on() + bytes({0x00, 0xFF, 0x2F, 0x48})),
       "meta event of wrong length [Warning(-42)]", "", 2},  // and past the end of its track
      {"SMPTE offset of four bytes",
       single(bytes({0x00, 0xFF, 0x54, 0x04, 0x00, 0x00, 0x00, 0x00})),
       "meta event of wrong length [Warning(-42)]", ""},
      {"SMPTE frame 30 at 30 frames a second",
       single(bytes({0x00, 0xFF, 0x54, 0x05, 0x60, 0x00, 0x00, 0x1E, 0x00})),
       "SMPTE offset out of range [Warning(-44)]", ""},
      {"SMPTE frame 24 at 24 frames a second",
       single(bytes({0x00, 0xFF, 0x54, 0x05, 0x00, 0x00, 0x00, 0x18, 0x00})),
       "SMPTE offset out of range [Warning(-44)]", ""},
      {"SMPTE frame 25 at 25 frames a second",
       single(bytes({0x00, 0xFF, 0x54, 0x05, 0x20, 0x00, 0x00, 0x19, 0x00})),
       "SMPTE offset out of range [Warning(-44)]", ""},
      {"SMPTE frame 30 at 29.97 frames a second",
       single(bytes({0x00, 0xFF, 0x54, 0x05, 0x40, 0x00, 0x00, 0x1E, 0x00})),
       "SMPTE offset out of range [Warning(-44)]", ""},
      {"SMPTE subframe 100", single(bytes({0x00, 0xFF, 0x54, 0x05, 0x00, 0x00, 0x00, 0x00, 0x64})),
       "SMPTE offset out of range [Warning(-44)]", ""},
      {"SMPTE hour 24", single(bytes({0x00, 0xFF, 0x54, 0x05, 0x18, 0x00, 0x00, 0x00, 0x00})),
       "SMPTE offset out of range [Warning(-44)]", ""},
      {"key pressure of 0x90", single(bytes({0x00, 0xA0, 0x3C, 0x90})),
       "data byte out of range [Warning(-41)]", ""},
      {"controller 0x80", single(bytes({0x00, 0xB0, 0x80, 0x00})),
       "data byte out of range [Warning(-41)]", ""},
      {"channel pressure of 0x80", single(bytes({0x00, 0xD0, 0x80})),
       "data byte out of range [Warning(-41)]", ""},
      {"pitch bend of 0xFF", single(bytes({0x00, 0xE0, 0x00, 0xFF})),
       "data byte out of range [Warning(-41)]", ""},
      {"a text running past the end of its track into the next",
       Smf::header(1, 2, 96) + Smf::track(note_on() + bytes({0x00, 0xFF, 0x01, 0x0A, 0x41, 0x42})) +
           Smf::track(note_on() + end_of_track()),
       "meta event data past end of track [Warning(-45)]", ""},
      {"running status after a meta event",
       single(note_on() + bytes({0x00, 0xFF, 0x01, 0x01, 0x41, 0x00, 0x3C, 0x00})),
       "running status after meta or sysex event [Warning(-46)]", ""},
      {"running status after a system exclusive message",
       single(note_on() + bytes({0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7, 0x00, 0x3C, 0x00})),
       "running status after meta or sysex event [Warning(-46)]", ""},
      {"running status after an escape",
       single(note_on() + bytes({0x00, 0xF7, 0x02, 0x01, 0xF7, 0x00, 0x3C, 0x00})),
       "running status after meta or sysex event [Warning(-46)]", ""},
      {"data bytes after a timing clock", single(note_on() + bytes({0x00, 0xF8, 0x00, 0x3C, 0x00})),
       "data bytes after system message [Warning(-47)]", ""},
      {"a system exclusive data byte of 0x90", single(bytes({0x00, 0xF0, 0x03, 0x7E, 0x90, 0xF7})),
       "sysex byte out of range [Warning(-48)]", ""},
      {"a system exclusive data byte of 0x80", single(bytes({0x00, 0xF0, 0x03, 0x7E, 0x80, 0xF7})),
       "sysex byte out of range [Warning(-48)]", ""},
      // The standard lets an escape carry any bytes; strict readers do not.
      {"an escape carrying a timing clock and a note on",
       single(bytes({0x00, 0xF7, 0x03, 0xF8, 0x90, 0xF7})),
       "sysex byte out of range [Warning(-48)]", ""},
      {"an escape whose length field misses its F7",
       single(bytes({0x00, 0xF7, 0x01, 0x7E, 0x7F, 0xF7})),
       "sysex length field wrong [Warning(-49)]", ""},
      {"a song position of 0x80", single(bytes({0x00, 0xF2, 0x00, 0x80})),
       "data byte out of range [Warning(-41)]", ""},
      {"a song select of 0x90", single(bytes({0x00, 0xF3, 0x90})),
       "data byte out of range [Warning(-41)]", ""},
      {"a note running past the end of its track into the next",
       Smf::header(1, 2, 96) + Smf::track(note_on() + bytes({0x00, 0x90, 0x3C})) +
           Smf::track(note_on() + end_of_track()),
       "event data past end of track [Warning(-50)]", ""},
      {"a system exclusive length that misses its F7",
       single(bytes({0x00, 0xF0, 0x02, 0x7E, 0x7F, 0xF7})),
       "sysex length field wrong [Warning(-49)]", ""},
      {"below every other problem: trailing garbage stays the verdict",
       single(bytes({0x00, 0xFF, 0x59, 0x02, 0x08, 0x00})) + "0123",
       "4 bytes garbage at end of file [Warning(-10)]",
       "4 bytes garbage at end of file [Warning(-10)]", 2},
  };
}

// Every case is written over the same x.mid and run three times: strict, plain, and strict with
// --all. The trace names the rule, as the file name is the same for all.
TEST(Strict, EachRuleIsItsOwnWarningAndNothingWithoutStrict) {
  TempDir dir;
  for (const StrictCase& c : strict_cases()) {
    SCOPED_TRACE(c.rule);
    dir.write("x.mid", c.file);
    EXPECT_EQ(korvex(dir, {"--strict", "x.mid"}).out, "x.mid: " + c.line + "\n");
    // A clean file prints nothing at all on standard output, so an empty plain means empty output,
    // not an empty message after the name.
    EXPECT_EQ(korvex(dir, {"x.mid"}).out, c.plain.empty() ? "" : "x.mid: " + c.plain + "\n");
    EXPECT_EQ(listed(korvex(dir, {"--strict", "--all", "x.mid"}).out), c.problems);
  }
}

// What strict readers take stays clean: the ranges' edges, a system message
// that no running status follows, an escape carrying data bytes.
TEST(Strict, WhatTheStandardAllowsStaysClean) {
  TempDir dir;
  // The edges themselves: key signatures of seven flats (0xF9 is -7) and seven sharps; an SMPTE
  // offset at 30 frames a second of hour 23, minute 59, second 59, frame 29, subframe 99, where
  // 0x77 is rate bits 0x60 plus hour 0x17; a sequence number with no data or with two bytes, the
  // one-byte form being the one refused. After the timing clock a full status byte 0x90 is
  // written, while running status directly after a note is fine.
  const std::vector<std::string> kClean = {
      Smf::single_track(
          bytes({0x00, 0xFF, 0x59, 0x02, 0xF9, 0x01, 0x00, 0xFF, 0x59, 0x02, 0x07, 0x00})),
      Smf::single_track(bytes({0x00, 0xFF, 0x54, 0x05, 0x77, 0x3B, 0x3B, 0x1D, 0x63})),
      Smf::single_track(bytes({0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x02, 0x00, 0x01})),
      Smf::single_track(note_on() + bytes({0x00, 0xF8, 0x00, 0x90, 0x3C, 0x00})),
      Smf::single_track(bytes({0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7})),
      Smf::single_track(bytes({0x00, 0xF7, 0x03, 0x01, 0x7F, 0xF7})),
      Smf::single_track(bytes({0x00, 0xF2, 0x7F, 0x7F, 0x00, 0xF3, 0x7F})),
      Smf::single_track(note_on() + bytes({0x00, 0x3C, 0x00, 0x00, 0xFF, 0x01, 0x01, 0x41})),
  };
  for (const std::string& file : kClean) {
    dir.write("x.mid", file);
    // Under --status a warning would end with 2 and an error with 3, so 0 says there was no
    // finding. The program is run again with --all only when the check fails, to show which
    // problem it saw.
    EXPECT_EQ(korvex(dir, {"--strict", "--status", "x.mid"}).status, 0)
        << korvex(dir, {"--strict", "--all", "x.mid"}).out;
  }
}

// --all lists every strict problem in place; -quick reads no events, so
// no strict check, all of which look at events, is made.
TEST(Strict, WorksWithAllJsonQuickAndJobs) {
  TempDir dir;
  // The track's events start at byte 22, after 14 bytes of file header and 8 of chunk header. With
  // a one-byte delta the key signature's FF is at byte 23; its five bytes and the next delta put
  // A0 at 29. The offsets expected below point at these status bytes, not at the data byte that is
  // wrong.
  dir.write("songs/a.mid",
            Smf::single_track(bytes({0x00, 0xFF, 0x59, 0x02, 0x08, 0x00, 0x00, 0xA0, 0x3C, 0x90})));
  dir.write("songs/b.mid", clean_midi());
  // The list keeps the order of the file, but the verdict does not take the first problem: -41 at
  // byte 29 is chosen over -43 at byte 23. The clean b.mid adds no line.
  EXPECT_EQ(korvex(dir, {"--strict", "--all", "songs"}).out,
            "songs/a.mid: data byte out of range [Warning(-41)]\n"
            "  track 1, byte 23 (0x17), tick 0, 0 ms: warning: key signature out of range [-43]\n"
            "  track 1, byte 29 (0x1D), tick 0, 0 ms: warning: data byte out of range [-41]\n");
  const RunResult json = korvex(dir, {"--strict", "--json", "--status", "songs"});
  EXPECT_EQ(json.status, 2);
  EXPECT_NE(json.out.find("\"verdict\":\"warning\",\"code\":-41,\"message\":\"data byte out of "
                          "range\""),
            std::string::npos);
  // The key signature and the key pressure are both events, so a run that reads none has nothing
  // to report and the output is empty.
  EXPECT_EQ(korvex(dir, {"--strict", "-quick", "songs"}).out, "");
  for (const char* jobs : {"1", "4"}) {
    EXPECT_EQ(korvex(dir, {"--strict", "--jobs", jobs, "songs"}).out,
              "songs/a.mid: data byte out of range [Warning(-41)]\n");
  }
}

// A verdict stored by a run of one set of rules never answers a run of the
// other: each reads the file again, and answers its own from then on.
TEST(Strict, StoredVerdictsAnswerOnlyRunsOfTheirRules) {
  TempDir dir;
  dir.write("songs/a.mid", Smf::single_track(bytes({0x00, 0xFF, 0x59, 0x02, 0x08, 0x00})));
  const std::string strict_line = "songs/a.mid: key signature out of range [Warning(-43)]\n";
  // Takes the arguments by value, since it appends to them. The songs directory holds one file, so
  // a single "cached":true can only be its own; the summary's cached field is a number and does
  // not match. Each call is a full run on the index, and so can itself change what the next run
  // finds there.
  const auto cached = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"-f", "idx", "--json", "songs"});
    return korvex(dir, args).out.find("\"cached\":true") != std::string::npos;
  };
  ASSERT_EQ(korvex(dir, {"-f", "idx", "songs"}).out, "");
  // Shows that the plain verdict is stored and does answer a plain run. Without this, the strict
  // run below could be reading the file merely because nothing had been stored.
  EXPECT_TRUE(cached({}));
  EXPECT_EQ(korvex(dir, {"--strict", "-f", "idx", "songs"}).out, strict_line)
      << "the clean verdict of a run without --strict does not answer";
  EXPECT_TRUE(cached({"--strict"}));
  // The run before this was answered from the index, so the line here shows that a stored strict
  // verdict prints the same text as a fresh reading.
  EXPECT_EQ(korvex(dir, {"--strict", "-f", "idx", "songs"}).out, strict_line);
  // The plain verdict did answer earlier, before the strict runs. That it no longer does shows
  // that the strict verdict took its place in the index: the two are not kept side by side, and
  // changing between the rules costs a new reading each time.
  EXPECT_FALSE(cached({})) << "nor the other way round";
  // The strict warning is still the last thing a strict run left in the index; a plain run must
  // not print it, and so reports nothing.
  EXPECT_EQ(korvex(dir, {"-f", "idx", "songs"}).out, "");
}

}  // namespace
}  // namespace korvex_e2e

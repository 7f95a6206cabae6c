/*
 * Turns the FileFacts of one file into text in two forms, which share a set of small formatters
 * and keep no state between calls. The line for people grows clause by clause and leaves out what
 * does not apply, while the JSON object writes null for most of what is not known. The formatters
 * work in whole numbers, so no floating-point rounding shows in a time or a tempo. Their results
 * go into the JSON unquoted through JsonObject::raw where they are numbers or arrays, and through
 * text where they are words.
 */
#include "report/facts_report.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "report/json.h"
#include "report/shown_text.h"

namespace korvex {

namespace {

constexpr uint64_t kMicrosPerSecond = 1000000;

// "1,532": thousands set apart, as people read counts.
std::string grouped(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string text;
  for (size_t at = 0; at < digits.size(); ++at) {
    // A comma goes in where the digits still to come are a multiple of three: "1532" gets one
    // before its second digit, with three left. The test on `at` keeps "532" from starting with a
    // comma.
    if (at != 0 && (digits.size() - at) % 3 == 0) text += ',';
    text += digits[at];
  }
  return text;
}

// "12.345678": exact, from whole microseconds.
std::string seconds_text(uint64_t micros) {
  char text[48];
  // The fraction is padded to six digits, without which 1000050 would read 1.50 and not 1.000050.
  std::snprintf(text, sizeof text, "%" PRIu64 ".%06" PRIu64, micros / kMicrosPerSecond,
                micros % kMicrosPerSecond);
  return text;
}

// "3:12" or "1:02:03", rounded to the second.
std::string clock_text(uint64_t micros) {
  // Rounding comes before the split into minutes and seconds so that a carry goes all the way up:
  // 59500000 becomes 60 seconds and reads "1:00", never "0:60".
  const uint64_t total = (micros + kMicrosPerSecond / 2) / kMicrosPerSecond;
  char text[48];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, total / 3600,
                  total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, total / 60, total % 60);
  }
  return text;
}

// Beats a minute to two decimals, without trailing zeros: "120", "93.75".
std::string bpm_text(uint32_t tempo) {
  // Guards the division below.
  if (tempo == 0) return "0";
  // `tempo` is microseconds per beat, and 6000000000 is a minute in microseconds times 100, too
  // large for 32 bits. Adding half the divisor rounds to the nearest: 500000 gives 12000, "120",
  // and 640000 gives 9375, "93.75".
  const uint64_t hundredths = (6000000000ULL + tempo / 2) / tempo;
  std::string text = std::to_string(hundredths / 100);
  const uint64_t rest = hundredths % 100;
  if (rest != 0) {
    char part[8];
    std::snprintf(part, sizeof part, ".%02" PRIu64, rest);
    text += part;
    // One zero at most can end the fraction, as a rest of 0 never gets here: 50 becomes ".5",
    // while 5 stays ".05".
    if (text.back() == '0') text.pop_back();
  }
  return text;
}

// "1-4 10 12": runs of channels, counted from 1.
std::string channel_runs(uint16_t channels) {
  std::string text;
  for (int c = 0; c < 16;) {
    if ((channels & (1u << c)) == 0) {
      ++c;
      continue;
    }
    // Bit 0 is channel 1. With bits 0 to 3 and 9 set, the run from 0 reaches 3 and gives "1-4",
    // the scan goes on from 4, and bit 9 alone gives "10".
    int last = c;
    while (last + 1 < 16 && (channels & (1u << (last + 1))) != 0) ++last;
    if (!text.empty()) text += ' ';
    text += std::to_string(c + 1);
    if (last > c) {
      text += '-';
      text += std::to_string(last + 1);
    }
    c = last + 1;
  }
  return text;
}

// Both tables are indexed by sharps + 7, flats counting as negative, so the middle entry (7) is
// the key without sharps or flats: C here, A in the minor table. The two must keep the same length
// and order.
constexpr const char* kMajorKeys[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                      "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
constexpr const char* kMinorKeys[] = {"Ab", "Eb", "Bb", "F",  "C",  "G",  "D", "A",
                                      "E",  "B",  "F#", "C#", "G#", "D#", "A#"};

// "G major", "F# minor"; empty outside -7 to 7.
std::string key_text(const FileFacts& facts) {
  // Keeps the index within the 15 entries of either table.
  if (facts.sharps < -7 || facts.sharps > 7) return {};
  const auto at = static_cast<size_t>(facts.sharps + 7);
  return std::string(facts.minor ? kMinorKeys[at] : kMajorKeys[at]) +
         (facts.minor ? " minor" : " major");
}

std::string meter_text(const FileFacts& facts) {
  return std::to_string(facts.numerator) + "/" + std::to_string(facts.denominator);
}

// The set bits among the lowest `count` as a JSON array, each bit's number raised by `first`: bits
// 0 and 9 with `first` 1 give "[1,10]". No set bit gives "[]".
std::string number_array(uint16_t bits, int count, int first) {
  std::string array = "[";
  for (int i = 0; i < count; ++i) {
    if ((bits & (1u << i)) == 0) continue;
    if (array.size() > 1) array += ',';
    array += std::to_string(i + first);
  }
  return array + "]";
}

// Programs are written as their index in the set, from 0, unlike channels, which count from 1.
std::string program_array(const FileFacts& facts) {
  std::string array = "[";
  for (size_t p = 0; p < facts.programs.size(); ++p) {
    if (!facts.programs.test(p)) continue;
    if (array.size() > 1) array += ',';
    array += std::to_string(p);
  }
  return array + "]";
}

JsonObject& count(JsonObject& object, const char* name, uint64_t n) {
  return object.number(name, static_cast<int64_t>(n));
}

}  // namespace

std::string facts_line(const char* shown_path, const FileFacts& facts) {
  std::string line = shown_text(shown_path) + ": ";
  // Without a playing time the line opens with the file's format number instead.
  line += facts.microseconds ? clock_text(*facts.microseconds)
                             : "format " + std::to_string(facts.format);
  if (facts.bars) line += ", " + grouped(*facts.bars) + (*facts.bars == 1 ? " bar" : " bars");
  line += ", " + grouped(facts.notes) + (facts.notes == 1 ? " note" : " notes");
  if (facts.channels != 0) line += ", channels " + channel_runs(facts.channels);
  // A tempo in beats a minute is told only for files timed in ticks per quarter; the JSON form
  // writes null for the others.
  if (!facts.smpte()) line += ", " + bpm_text(facts.first_tempo) + " bpm";
  if (facts.numerator != 0) line += ", " + meter_text(facts);
  if (facts.stuck_notes != 0) line += ", " + grouped(facts.stuck_notes) + " stuck";
  if (!facts.complete) line += ", incomplete";
  return line + "\n";
}

std::string facts_json(const FileFacts& facts) {
  JsonObject object;
  object.number("format", facts.format);
  count(object, "tracks", facts.tracks);
  // ticks_per_quarter is there either way, but the two SMPTE fields are written only for SMPTE
  // timing, so a reader must not count on them.
  if (facts.smpte()) {
    object.null("ticks_per_quarter")
        .number("smpte_fps", facts.smpte_fps())
        .number("ticks_per_frame", facts.ticks_per_frame());
  } else {
    object.number("ticks_per_quarter", facts.ticks_per_quarter());
  }
  count(object, "notes", facts.notes);
  // Without notes there is no lowest or highest pitch to tell, so both are null rather than a
  // number that looks like a pitch.
  if (facts.notes != 0) {
    object.number("lowest", facts.lowest).number("highest", facts.highest);
  } else {
    object.null("lowest").null("highest");
  }
  object.raw("channels", number_array(facts.channels, 16, 1)).raw("programs", program_array(facts));
  count(object, "drum_notes", facts.drum_notes);
  count(object, "tempos", facts.tempos);
  count(object, "stuck_notes", facts.stuck_notes);
  count(object, "unstruck_notes", facts.unstruck_notes);
  if (facts.bars) {
    count(object, "bars", *facts.bars);
  } else {
    object.null("bars");
  }
  count(object, "ticks", facts.ticks);
  if (facts.microseconds) {
    // Written raw because JsonObject::real keeps three decimals, which would turn 12.345678 into
    // 12.346.
    object.raw("seconds", seconds_text(*facts.microseconds));
  } else {
    object.null("seconds");
  }
  if (facts.smpte()) {
    object.null("bpm");
  } else {
    object.raw("bpm", bpm_text(facts.first_tempo));
  }
  if (facts.numerator != 0) {
    object.text("time_signature", meter_text(facts));
  } else {
    object.null("time_signature");
  }
  // A file without a key signature and one whose sharps fall outside the tables both end up as an
  // empty text, and so as null.
  const std::string key = facts.has_key ? key_text(facts) : std::string();
  if (!key.empty()) {
    object.text("key_signature", key);
  } else {
    object.null("key_signature");
  }
  object.boolean("lyrics", facts.lyrics).boolean("complete", facts.complete);
  return object.str();
}

}  // namespace korvex

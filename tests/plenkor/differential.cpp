/*
 * Runs one input through seven recording readers and renders what each leaves as text, so that a
 * difference is a plain string mismatch. The two compare functions build the readers, over private
 * copies of memory or over one path, and hand them to verdict. That reads each reader once with
 * the same options, then traces the virtual reader again for each view, beside the reader compiled
 * for it. The filters must be applied alike to both sides, since they cut what a lighter receiver
 * does not report. Agreement gives an empty string.
 */
#include "plenkor/differential.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <vector>

#include "plenkor/recording_reader.h"

namespace plenkor::test {

// The extern declaration in the header gives this const array external linkage; without that
// include it would be private to this file.
const uint16_t kDifferentialOptions[] = {
    0,
    MidiReader::genericcontrol,
    MidiReader::genericcontrol | MidiReader::strictchecks,
    MidiReader::strictchecks | MidiReader::genericmeta | MidiReader::rawsystem,
    MidiReader::skipevents,
    MidiReader::genericmeta,
    MidiReader::genericsysex,
    MidiReader::rawsystem,
    MidiReader::genericsysex | MidiReader::rawsystem,
    MidiReader::rawnotes | MidiReader::rawkeypressure | MidiReader::rawcontrol |
        MidiReader::rawprogram | MidiReader::rawchannelpressure | MidiReader::rawpitchbend,
};
// Callers see the array without a bound and cannot take its size, so the count is computed here
// and follows when an entry is added.
const size_t kDifferentialOptionCount =
    sizeof kDifferentialOptions / sizeof kDifferentialOptions[0];

std::string leanview(const std::string& log) {
  std::string text;
  std::istringstream calls(log);
  for (std::string call; std::getline(calls, call);) {
    // rfind with position 0 can match only at the start of the line, which makes it a test for a
    // prefix.
    if (call.rfind("progress(", 0) == 0 || call.rfind("deltatime(", 0) == 0) continue;
    // Cuts at the last comma and puts a dash for the channel: trackstart(1,9) becomes
    // trackstart(1,-). Applying it again changes nothing, so a log already without the channel
    // passes through unharmed.
    if (call.rfind("trackstart(", 0) == 0) call = call.substr(0, call.rfind(',')) + ",-)";
    text += call + "\n";
  }
  return text;
}

namespace {

// A log without the delta times.
std::string withoutdeltatimes(const std::string& log) {
  std::string text;
  std::istringstream calls(log);
  for (std::string call; std::getline(calls, call);) {
    // Progress reports and the channel in trackstart stay in, so the eager silent view still
    // compares them.
    if (call.rfind("deltatime(", 0) != 0) text += call + "\n";
  }
  return text;
}

// A log as a receiver of the notes and program changes alone sees it:
// without the progress reports, the track's channel, and the calls of every
// other channel operation (raw notes and programs included).
std::string notesview(const std::string& log) {
  // The opening parenthesis ends each name, so pitchbend( does not also drop pitchbendrange(. An
  // operation missing from this list stays in the view and has to match on both sides.
  static const char* const kOthers[] = {
      "rawevent(",       "controlchange(",  "bankselect(", "modulation(",  "breathcontrol(",
      "footcontrol(",    "portamentotime(", "dataentry(",  "mainvolume(",  "panpot(",
      "expression(",     "bankselectlsb(",  "sustain(",    "reverbdepth(", "chorusdepth(",
      "dataincrement(",  "datadecrement(",  "rpnlsb(",     "pitchbend(",   "keypressure(",
      "channelpressure("};
  std::string text;
  std::istringstream calls(log);
  for (std::string call; std::getline(calls, call);) {
    if (call.rfind("progress(", 0) == 0) continue;
    if (std::any_of(std::begin(kOthers), std::end(kOthers),
                    [&](const char* other) { return call.rfind(other, 0) == 0; })) {
      continue;
    }
    if (call.rfind("trackstart(", 0) == 0) call = call.substr(0, call.rfind(',')) + ",-)";
    text += call + "\n";
  }
  return text;
}

}  // namespace

namespace {

// Longer input is cut, not refused: of 70000 bytes the first 65535 are read. It also keeps the
// casts to int32_t below from overflowing.
constexpr size_t kMemoryWindowLimit = 65535;

// Everything a reading leaves: the recorded calls, readevent's results and
// the fields of the reader and its window. A lean trace leaves out what a
// lean receiver declares it does not look at, the progress reports and the
// track's channel (with the count of bytes that the channel survey's reads
// leave in varlenbytes_), and what it does not record: the delta times and
// readevent's results. A silent trace leaves out the channel operations
// too; an eager silent one only those, the delta times and the results.
enum class View { whole, lean, silent, eagersilent, notes };

template <class Reader>
std::string trace(Reader& reader, bool read, View view) {
  // The eager silent view is not among these, so its track channel and varlenbytes_ are compared
  // unmasked.
  const bool lean = view == View::lean || view == View::silent || view == View::notes;
  // A silent receiver needs no channel message: its view is the log
  // without their operations' calls.
  std::string text = view == View::whole    ? reader.log
                     : view == View::lean   ? leanview(reader.log)
                     : view == View::silent ? leanview(reader.nonchannellog)
                     : view == View::notes  ? notesview(reader.log)
                                            : withoutdeltatimes(reader.nonchannellog);
  // The time log goes in unfiltered for every view, so times are compared even where the delta
  // time calls are dropped.
  text += "time:\n" + reader.timelog;
  text += "readmidi: " + std::to_string(read) + "\nreadevent:";
  if (view == View::whole) {
    for (int32_t result : reader.results) text += " " + std::to_string(result);
  }
  const long fields[] = {
      reader.options(),    reader.format_,       reader.ntracks_,    reader.unitsperbeat_,
      reader.track_,       reader.trackchannel_, reader.ticks_,      reader.millis_,
      reader.millifrac_,   reader.tickdivisor_,  reader.tempo_,      reader.percent_,
      reader.runstatus_,   reader.chunklen_,     reader.endtrack_,   reader.abort_,
      reader.chunkstart_,  reader.eventpos_,     reader.pos_,        reader.varlenbytes_,
      reader.midilength(), reader.bufsize(),     reader.posatheader, reader.posattrackstart,
  };
  // These two are positions in fields, counted from 0. Adding or moving a field before either one
  // means changing its number, or the wrong value is masked.
  constexpr size_t kTrackChannel = 5;
  constexpr size_t kVarlenBytes = 19;
  text += "\nfields:";
  for (size_t i = 0; i < std::size(fields); ++i) {
    const bool masked = lean && (i == kTrackChannel || i == kVarlenBytes);
    // A dash takes the place of a masked value, so the remaining fields keep their positions when
    // two traces are compared by eye.
    text += masked ? " -" : " " + std::to_string(fields[i]);
  }
  return text + "\n";
}

// Options and progress logging are set before the read, since readmidi runs through the whole
// input and the log is only looked at afterwards.
template <class Reader>
bool readwith(Reader& reader, uint16_t options) {
  reader.setoptions(options);
  reader.logprogress = true;
  return reader.readmidi();
}

// Holds references only, so the readers must outlive the call to verdict; both callers keep them
// as locals.
struct Readers {
  RecordingReader& virtualreader;
  DirectRecordingReader& directreader;
  LazyRecordingReader& lazyreader;
  LeanRecordingReader& leanreader;
  SilentRecordingReader& silentreader;
  EagerSilentRecordingReader& eagersilentreader;
  NoteRecordingReader& notereader;
};

std::string verdict(const Readers& readers, uint16_t options) {
  // Each reader is read exactly once, in this order, and the indices of read used below follow it:
  // 0 is the virtual reader, 3 the lean one, 6 the one for notes.
  const bool read[] = {
      readwith(readers.virtualreader, options), readwith(readers.directreader, options),
      readwith(readers.lazyreader, options),    readwith(readers.leanreader, options),
      readwith(readers.silentreader, options),  readwith(readers.eagersilentreader, options),
      readwith(readers.notereader, options)};
  const std::string virtualtrace = trace(readers.virtualreader, read[0], View::whole);
  const std::string directtrace = trace(readers.directreader, read[1], View::whole);
  const std::string lazytrace = trace(readers.lazyreader, read[2], View::whole);
  const std::string virtuallean = trace(readers.virtualreader, read[0], View::lean);
  const std::string leantrace = trace(readers.leanreader, read[3], View::lean);
  const std::string virtualsilent = trace(readers.virtualreader, read[0], View::silent);
  const std::string silenttrace = trace(readers.silentreader, read[4], View::silent);
  // The virtual reader is not read again for a view: its finished logs and fields are only
  // rendered differently.
  const std::string virtualeager = trace(readers.virtualreader, read[0], View::eagersilent);
  const std::string eagertrace = trace(readers.eagersilentreader, read[5], View::eagersilent);
  const std::string virtualnotes = trace(readers.virtualreader, read[0], View::notes);
  const std::string notestrace = trace(readers.notereader, read[6], View::notes);
  std::string text;
  // One mismatch prints all three traces, which shows whether the direct or the lazy reader parts
  // from the virtual one. The later checks append, so one verdict can report several differences.
  if (virtualtrace != directtrace || virtualtrace != lazytrace) {
    text = "through the virtual table:\n" + virtualtrace + "compiled for the receiver:\n" +
           directtrace + "compiled for the receiver with lazy time:\n" + lazytrace;
  }
  if (virtuallean != leantrace) {
    text += "through the virtual table, as a lean receiver sees it:\n" + virtuallean +
            "compiled for the lean receiver:\n" + leantrace;
  }
  if (virtualsilent != silenttrace) {
    text += "through the virtual table, as a silent receiver sees it:\n" + virtualsilent +
            "compiled for the silent receiver:\n" + silenttrace;
  }
  if (virtualeager != eagertrace) {
    text += "through the virtual table, as an eager silent receiver sees it:\n" + virtualeager +
            "compiled for the eager silent receiver:\n" + eagertrace;
  }
  if (virtualnotes != notestrace) {
    text += "through the virtual table, as a receiver of notes and programs sees it:\n" +
            virtualnotes + "compiled for the receiver of notes and programs:\n" + notestrace;
  }
  return text;
}

}  // namespace

std::string comparememoryreadings(const uint8_t* data, size_t size, uint16_t options) {
  // Each reader gets its own copy: none may see what another did.
  std::vector<uint8_t> first(data, data + std::min(size, kMemoryWindowLimit));
  // All copies are taken before any reader is built, so a reader that wrote to its buffer could
  // not alter the input of another. An empty input gives empty vectors and a length of 0.
  std::vector<uint8_t> second = first;
  std::vector<uint8_t> third = first;
  std::vector<uint8_t> fourth = first;
  std::vector<uint8_t> fifth = first;
  std::vector<uint8_t> sixth = first;
  std::vector<uint8_t> seventh = first;
  RecordingReader virtualreader(first.data(), static_cast<int32_t>(first.size()));
  DirectRecordingReader directreader(second.data(), static_cast<int32_t>(second.size()));
  LazyRecordingReader lazyreader(third.data(), static_cast<int32_t>(third.size()));
  LeanRecordingReader leanreader(fourth.data(), static_cast<int32_t>(fourth.size()));
  SilentRecordingReader silentreader(fifth.data(), static_cast<int32_t>(fifth.size()));
  EagerSilentRecordingReader eagersilentreader(sixth.data(), static_cast<int32_t>(sixth.size()));
  NoteRecordingReader notereader(seventh.data(), static_cast<int32_t>(seventh.size()));
  return verdict({virtualreader, directreader, lazyreader, leanreader, silentreader,
                  eagersilentreader, notereader},
                 options);
}

// Nothing is copied here: all seven readers use the same path and mode, so the file must stay in
// place and unchanged until verdict returns.
std::string comparefilereadings(const char* path, uint8_t mode, uint16_t options) {
  RecordingReader virtualreader(path, mode);
  DirectRecordingReader directreader(path, mode);
  LazyRecordingReader lazyreader(path, mode);
  LeanRecordingReader leanreader(path, mode);
  SilentRecordingReader silentreader(path, mode);
  EagerSilentRecordingReader eagersilentreader(path, mode);
  NoteRecordingReader notereader(path, mode);
  return verdict({virtualreader, directreader, lazyreader, leanreader, silentreader,
                  eagersilentreader, notereader},
                 options);
}

}  // namespace plenkor::test

#include "plenkor/differential.h"

#include <algorithm>
#include <vector>

#include "plenkor/recording_reader.h"

namespace plenkor::test {

const uint16_t kDifferentialOptions[] = {
    0,
    MidiReader::genericcontrol,
    MidiReader::skipevents,
    MidiReader::genericmeta,
    MidiReader::genericsysex,
    MidiReader::rawsystem,
    MidiReader::genericsysex | MidiReader::rawsystem,
    MidiReader::rawnotes | MidiReader::rawkeypressure | MidiReader::rawcontrol |
        MidiReader::rawprogram | MidiReader::rawchannelpressure | MidiReader::rawpitchbend,
};
const size_t kDifferentialOptionCount =
    sizeof kDifferentialOptions / sizeof kDifferentialOptions[0];

namespace {

constexpr size_t kMemoryWindowLimit = 65535;

// Everything a reading leaves: the recorded calls, readevent's results and
// the fields of the reader and its window.
template <class Reader>
std::string trace(Reader& reader, bool read) {
  std::string text = reader.log + "time:\n" + reader.timelog;
  text += "readmidi: " + std::to_string(read) + "\nreadevent:";
  for (int32_t result : reader.results) text += " " + std::to_string(result);
  const long fields[] = {
      reader.options(),    reader.format_,       reader.ntracks_,    reader.unitsperbeat_,
      reader.track_,       reader.trackchannel_, reader.ticks_,      reader.millis_,
      reader.millifrac_,   reader.tickdivisor_,  reader.tempo_,      reader.percent_,
      reader.runstatus_,   reader.chunklen_,     reader.endtrack_,   reader.abort_,
      reader.chunkstart_,  reader.eventpos_,     reader.pos_,        reader.varlenbytes_,
      reader.midilength(), reader.bufsize(),     reader.posatheader, reader.posattrackstart,
  };
  text += "\nfields:";
  for (long field : fields) text += " " + std::to_string(field);
  return text + "\n";
}

template <class Reader>
std::string readwith(Reader& reader, uint16_t options) {
  reader.setoptions(options);
  reader.logprogress = true;
  const bool read = reader.readmidi();
  return trace(reader, read);
}

std::string verdict(const std::string& virtualtrace, const std::string& directtrace,
                    const std::string& lazytrace) {
  std::string text;
  if (virtualtrace != directtrace || virtualtrace != lazytrace) {
    text = "through the virtual table:\n" + virtualtrace + "compiled for the receiver:\n" +
           directtrace + "compiled for the receiver with lazy time:\n" + lazytrace;
  }
  return text;
}

}  // namespace

std::string comparememoryreadings(const uint8_t* data, size_t size, uint16_t options) {
  // Each reader gets its own copy: neither may see what the other did.
  std::vector<uint8_t> first(data, data + std::min(size, kMemoryWindowLimit));
  std::vector<uint8_t> second = first;
  std::vector<uint8_t> third = first;
  RecordingReader virtualreader(first.data(), static_cast<int32_t>(first.size()));
  DirectRecordingReader directreader(second.data(), static_cast<int32_t>(second.size()));
  LazyRecordingReader lazyreader(third.data(), static_cast<int32_t>(third.size()));
  return verdict(readwith(virtualreader, options), readwith(directreader, options),
                 readwith(lazyreader, options));
}

std::string comparefilereadings(const char* path, uint8_t mode, uint16_t options) {
  RecordingReader virtualreader(path, mode);
  DirectRecordingReader directreader(path, mode);
  LazyRecordingReader lazyreader(path, mode);
  return verdict(readwith(virtualreader, options), readwith(directreader, options),
                 readwith(lazyreader, options));
}

}  // namespace plenkor::test

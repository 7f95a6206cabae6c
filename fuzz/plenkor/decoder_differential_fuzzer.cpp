// Fuzz target: the reading loop reached through MidiReader's virtual table
// against the same loop compiled for a final receiver (tests/plenkor/
// differential.h), over the same bytes, with an option word picked by the
// input's last byte, through the memory window, the 1024-byte file window
// and the whole-file window. Any
// difference in the operations called, their arguments, the error and
// warning texts, readevent's results or the reader's fields at the end stops
// the run. An input whose first byte is 0 is composed from the rest into a
// well-formed file (midi_composer.h) that reaches the deep paths; any other
// input is the file as it is, so that MIDI files seed the target directly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "midi_composer.h"
#include "plenkor/differential.h"
#include "plenkor/plenkor.h"
#include "scratch_file.h"

namespace {

void fail(const char* window, uint16_t options, const std::string& difference) {
  std::fprintf(stderr, "the two compilations differ (%s, options %u):\n%s", window, options,
               difference.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string file = data[0] == 0 ? korvex_fuzz::MidiComposer(data + 1, size - 1).compose()
                                        : std::string(reinterpret_cast<const char*>(data), size);
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  const std::string path = korvex_fuzz::write_scratch("differential.mid", bytes, file.size());
  const size_t pick = data[size - 1] % plenkor::test::kDifferentialOptionCount;
  const uint16_t options = plenkor::test::kDifferentialOptions[pick];
  std::string difference = plenkor::test::comparememoryreadings(bytes, file.size(), options);
  if (!difference.empty()) fail("memory window", options, difference);
  difference = plenkor::test::comparefilereadings(path.c_str(), plenkor::kReadWindow, options);
  if (!difference.empty()) fail("file window", options, difference);
  difference = plenkor::test::comparefilereadings(path.c_str(), plenkor::kReadWhole, options);
  if (!difference.empty()) fail("whole-file window", options, difference);
  return 0;
}

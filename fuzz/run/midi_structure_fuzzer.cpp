// Fuzz target: well-formed MIDI files composed from the fuzzer's bytes
// (midi_composer.h), read every way korvex reads a file (checker_road.h).
// Arbitrary bytes rarely get past the header and the first events; these
// files carry the decoder into its meta, system exclusive, controller and
// timing paths.
#include <cstddef>
#include <cstdint>
#include <string>

#include "checker_road.h"
#include "midi_composer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvex_fuzz::prepare_checker_road();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = korvex_fuzz::MidiComposer(data, size).compose();
  korvex_fuzz::check_road(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  return 0;
}

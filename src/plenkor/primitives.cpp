// The reader's position moves that read nothing. The byte-level reads are
// in decoder_primitives.h.
#include "plenkor/plenkor.h"

namespace plenkor {

bool MidiReader::skip(int32_t n) {
  if (n < 0 || int64_t{pos_} + n > midilength()) return false;
  pos_ += n;
  return true;
}

void MidiReader::seek(int32_t p) {
  if (p >= 0) pos_ = p;
}

}  // namespace plenkor

// MidiReader's own reading: its entry points and public reads run the reading
// loop compiled for MidiReader itself, so that every operation is reached
// through the virtual table.
#include "plenkor/decoder.h"

namespace plenkor {

// Instantiates every member of the decoder here, including those that no forwarder below calls.
template class Decoder<MidiReader>;

// The decoder made for each call holds only a reference to this reader. It can be dropped on
// return because the position and other state live in the reader's fields, where the next call
// picks them up.
bool MidiReader::readmidi() { return Decoder<MidiReader>(*this).readmidi(); }
bool MidiReader::readheader() { return Decoder<MidiReader>(*this).readheader(); }
bool MidiReader::readtrack(uint16_t track) { return Decoder<MidiReader>(*this).readtrack(track); }
int32_t MidiReader::readevent(int32_t end) { return Decoder<MidiReader>(*this).readevent(end); }

int32_t MidiReader::findheader() { return Decoder<MidiReader>(*this).findheader(); }
int32_t MidiReader::seektrack(uint16_t n) { return Decoder<MidiReader>(*this).seektrack(n); }

uint8_t* MidiReader::getbytes(uint16_t n) { return Decoder<MidiReader>(*this).getbytes(n); }
// The signed 16-bit result is wider than a byte, which leaves room for values outside 0 to 255.
int16_t MidiReader::getbyte() { return Decoder<MidiReader>(*this).getbyte(); }
uint16_t MidiReader::getword() { return Decoder<MidiReader>(*this).getword(); }
uint32_t MidiReader::gettriple() { return Decoder<MidiReader>(*this).gettriple(); }
uint32_t MidiReader::getlong() { return Decoder<MidiReader>(*this).getlong(); }
uint32_t MidiReader::getvarlen() { return Decoder<MidiReader>(*this).getvarlen(); }

// `millis` and `frac` are passed on by reference, so the decoder works on the caller's own pair.
void MidiReader::addticks(uint32_t delta, uint32_t& millis, uint32_t& frac) {
  Decoder<MidiReader>(*this).addticks(delta, millis, frac);
}

uint32_t MidiReader::sysexlength(uint32_t remaining) {
  return Decoder<MidiReader>(*this).sysexlength(remaining);
}

int16_t MidiReader::findtrackchannel(uint32_t chunklen) {
  return Decoder<MidiReader>(*this).findtrackchannel(chunklen);
}

}  // namespace plenkor

// The cursor (ARCHITECTURE.md explains it): the event loop's own copy of
// the fields that every event changes and of the window's bytes at the
// position. Contract: a call that may look at the reader or change it is
// made only in the scope of an AnyCall, which publishes the fields when it
// begins and takes them again at its end; for a receiver with nochannels
// the fields are written nowhere else.
#ifndef PLENKOR_DECODER_CURSOR_H
#define PLENKOR_DECODER_CURSOR_H

#include "plenkor/decoder.h"

namespace plenkor {

template <class Receiver>
PLENKOR_EVERY_EVENT typename Decoder<Receiver>::Cursor Decoder<Receiver>::cursor() {
  Cursor c;
  retake(c);
  return c;
}

template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::retake(Cursor& c) {
  const MidiReader& s = r_;
  c.at = s.pos_;
  c.eventpos = s.eventpos_;
  c.ticks = s.ticks_;
  c.pending = s.pendingticks_;
  c.added = 0;
  c.bound = s.pendingbound_;
  c.runstatus = s.runstatus_;
  c.varlenbytes = s.varlenbytes_;
  if constexpr (kOwnWindow) s.heldspan(c.at, c.bytes, c.heldend);
  c.called = true;
}

template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::publish(const Cursor& c) {
  if constexpr (kDeferred) {
    MidiReader& s = r_;
    s.pos_ = c.at;
    s.eventpos_ = c.eventpos;
    s.ticks_ = c.ticks + static_cast<uint32_t>(c.added);
    if constexpr (Receiver::lazytime) s.pendingticks_ = c.pending + c.added;
    s.runstatus_ = c.runstatus;
    s.varlenbytes_ = c.varlenbytes;
  }
}

template <class Receiver>
template <bool kLooks>
class Decoder<Receiver>::Calls {
 public:
  PLENKOR_EVERY_EVENT Calls(Decoder& decoder, Cursor& c) : decoder_(decoder), c_(c) {
    if constexpr (kLooks) decoder_.publish(c_);
  }
  PLENKOR_EVERY_EVENT ~Calls() {
    if constexpr (kLooks) decoder_.retake(c_);
  }
  Calls(const Calls&) = delete;
  Calls& operator=(const Calls&) = delete;

 private:
  Decoder& decoder_;
  Cursor& c_;
};

template <class Receiver>
PLENKOR_EVERY_EVENT bool Decoder<Receiver>::holds(const Cursor& c, uint16_t n) const {
  if constexpr (kOwnWindow) {
    if (c.heldend - c.bytes < n) return false;
    // Held bytes are never at null, as the compiler may then know.
    if (c.bytes == nullptr) __builtin_unreachable();
    return true;
  } else {
    return false;
  }
}

// Counted in 32 bits without a sign, as positions are moved, so that the
// length of an event read at the cursor alone is known to the compiler.
template <class Receiver>
PLENKOR_EVERY_EVENT int32_t Decoder<Receiver>::length(const Cursor& c) const {
  return static_cast<int32_t>(static_cast<uint32_t>(c.at) - static_cast<uint32_t>(c.eventpos));
}

// Steps over n bytes that the window holds.
template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::advance(Cursor& c, uint32_t n) {
  c.at = static_cast<int32_t>(static_cast<uint32_t>(c.at) + n);
  c.bytes += n;
  if constexpr (!kDeferred) r_.pos_ = c.at;
}

template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::seteventpos(Cursor& c, int32_t pos) {
  c.eventpos = pos;
  if constexpr (!kDeferred) r_.eventpos_ = pos;
}

template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::setrunstatus(Cursor& c, int16_t status) {
  c.runstatus = status;
  if constexpr (!kDeferred) r_.runstatus_ = status;
}

template <class Receiver>
PLENKOR_EVERY_EVENT void Decoder<Receiver>::setvarlenbytes(Cursor& c, uint8_t count) {
  c.varlenbytes = count;
  if constexpr (!kDeferred) r_.varlenbytes_ = count;
}

}  // namespace plenkor

#endif  // PLENKOR_DECODER_CURSOR_H

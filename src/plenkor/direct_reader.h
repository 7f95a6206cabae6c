// DirectReader<Receiver>: the base of a final reader class whose reading
// loop is compiled for it. Its entry points run Decoder<Receiver>, in which
// every operation of Receiver is called directly instead of through the
// virtual table; the operations, options and fields are MidiReader's, and the
// reader behaves exactly as a MidiReader subclass with the same overrides.
//
//   class MyReader final : public plenkor::DirectReader<MyReader> { ... };
//
// `Base` is MidiReader or a class derived from it that is not final, so
// that several final readers can share the operations it overrides, each
// with a reading loop of its own.
#ifndef PLENKOR_DIRECT_READER_H
#define PLENKOR_DIRECT_READER_H

#include <cstdint>
#include <type_traits>

#include "plenkor/decoder.h"
#include "plenkor/plenkor.h"

namespace plenkor {

template <class Receiver, class Base>
class DirectReader : public Base {
  static_assert(std::is_base_of_v<MidiReader, Base>, "a DirectReader's base is a MidiReader");

 public:
  using Base::Base;
  // The class whose readevent() the loop may inline (see Decoder::kOwnEvents).
  using Direct = DirectReader;

  bool readmidi() override { return Decoder<Receiver>(self()).readmidi(); }
  bool readheader() override { return Decoder<Receiver>(self()).readheader(); }
  bool readtrack(uint16_t track) override { return Decoder<Receiver>(self()).readtrack(track); }
  // Called once an event by the loop of readtrack, into which it inlines.
  [[gnu::always_inline]] int32_t readevent(int32_t end) override {
    return Decoder<Receiver>(self()).readevent(end);
  }

 protected:
  // Brings millis_ and millifrac_ up to date when Receiver has lazy time
  // (see MidiReader::lazytime).
  void synctime() { Decoder<Receiver>(self()).synctime(); }

 private:
  Receiver& self() {
    // Only a final class lets the compiler resolve the calls.
    static_assert(std::is_final_v<Receiver>, "a DirectReader's receiver is a final class");
    return static_cast<Receiver&>(*this);
  }
};

}  // namespace plenkor

#endif  // PLENKOR_DIRECT_READER_H

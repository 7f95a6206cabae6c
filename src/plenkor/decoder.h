// Decoder<Receiver>: the one reading loop of MidiReader, written once and
// compiled for the class that receives its operations.
//
// Decoder<MidiReader> is what MidiReader's own entry points run: every
// operation, peekbytes() included, is reached through the virtual table, so
// any subclass sees exactly the calls it overrides. A final receiver derived
// from DirectReader<Receiver> (direct_reader.h) runs Decoder<Receiver>: there
// every call resolves at compile time, and the defaults it does not override
// inline to their bodies. Both read the same fields of the reader, so what
// one instantiation leaves behind the other can carry on from.
//
// Receiver is MidiReader or a final class derived from it. The members are
// defined in the headers included at the end, one for each part of the
// grammar.
#ifndef PLENKOR_DECODER_H
#define PLENKOR_DECODER_H

#include <cstdint>
#include <type_traits>

#include "plenkor/channel_rules.h"
#include "plenkor/plenkor.h"

// The few steps that every event takes, inlined into the event loop of each
// instantiation whatever the compiler's own estimate of their size.
#define PLENKOR_EVERY_EVENT [[gnu::always_inline]] inline

namespace plenkor {

template <class Receiver, class Base = MidiReader>
class DirectReader;

// Whether a final receiver keeps the readevent() of its DirectReader.
template <class Receiver>
constexpr bool keepsdirectreadevent() {
  if constexpr (std::is_same_v<Receiver, MidiReader>) {
    return false;
  } else {
    return std::is_same_v<decltype(&Receiver::readevent), int32_t (Receiver::Direct::*)(int32_t)>;
  }
}

// Whether a receiver's operation, named by its member pointer, is MidiReader's own.
template <class Owner, class Operation>
constexpr bool keepsreaders(Operation Owner::*) {
  return std::is_same_v<Owner, MidiReader>;
}

template <class Receiver>
class Decoder {
 public:
  explicit Decoder(Receiver& receiver) : r_(receiver) {}

  // The frame (decoder_frame.h).
  bool readmidi();
  bool readheader();
  ProblemKind takeheader();
  bool readtrack(uint16_t track);
  int32_t findheader();
  int32_t seektrack(uint16_t n);

  // The fields that every event of a track changes, as the event loop holds
  // them (the cursor, decoder_cursor.h).
  struct Cursor {
    int32_t at = 0;           // pos_
    int32_t eventpos = 0;     // eventpos_
    uint32_t ticks = 0;       // ticks_, less `added`
    uint64_t pending = 0;     // pendingticks_, less `added` (lazy time)
    uint64_t added = 0;       // ticks the cursor has added to both
    uint32_t bound = 0;       // pendingbound_, which only the reader sets
    int16_t runstatus = -1;   // runstatus_
    uint8_t varlenbytes = 0;  // varlenbytes_
    // The bytes the window holds from `at` on, up to heldend; both null
    // where they are not taken from the window directly.
    uint8_t* bytes = nullptr;
    uint8_t* heldend = nullptr;
    // Something ran since the loop last looked at endtrack_ and abort_,
    // which only a call can set.
    bool called = true;
  };

  // One event (decoder_events.h).
  int32_t readevent(int32_t end);
  int32_t readeventat(int32_t end, Cursor& c);
  void skimevents(Cursor& c, int32_t end, int32_t& laststart);
  void handover(uint32_t status, const uint8_t* data);
  // The bytes from the event's start to the cursor.
  int32_t length(const Cursor& c) const;

  // report() of the receiver, with its error() and warning() called as the
  // decoder calls every operation.
  void report(ProblemKind kind, const char* text) { MidiFileWindow::reportto(r_, kind, text); }

  // Primitive reads at pos_ (decoder_primitives.h).
  uint8_t* getbytes(uint16_t n);
  int16_t getbyte();
  uint16_t getword();
  uint32_t gettriple();
  uint32_t getlong();
  uint32_t getvarlen();
  // The same at the cursor.
  uint32_t getvarlen(Cursor& c);

  // Time (decoder_time.h).
  void addticks(uint32_t delta, uint32_t& millis, uint32_t& frac);
  // The ticks a receiver with lazy time has left pending added to millis_
  // and millifrac_; nothing for any other receiver.
  void synctime();

  // System exclusive length and the channel survey (decoder_sysex.h,
  // decoder_survey.h).
  uint32_t sysexlength(uint32_t remaining);
  int16_t findtrackchannel(uint32_t chunklen);

 private:
  uint8_t* getbytesfailed(uint16_t n);
  uint32_t getvarlenrest(uint8_t* first);
  bool readevents(int32_t end);
  bool eventloop(int32_t end);
  bool endsinside(int32_t end, int16_t runstatus);
  void reportprogress(Cursor& c, int32_t pos);
  void progressat(int32_t pos);
  // millis and frac advanced in place by `delta` ticks.
  void advanceby(uint32_t delta, uint32_t& millis, uint32_t& frac);
  // The reader's own time advanced by an event's delta, at once or, for a
  // receiver with lazy time, when next needed.
  void stepevent(Cursor& c, uint32_t delta);
  void steplazily(uint32_t delta);
  void advancetime(uint32_t delta, uint32_t& millis, uint32_t& frac);
  void splittick();
  // The tempo and the division set, as only these may set them.
  void starttiming();
  void changetempo(uint32_t tempo);

  // The cursor (decoder_cursor.h).
  Cursor cursor();
  void retake(Cursor& c);
  void publish(const Cursor& c);
  bool holds(const Cursor& c, uint16_t n) const;
  void advance(Cursor& c, uint32_t n);
  void seteventpos(Cursor& c, int32_t pos);
  void setrunstatus(Cursor& c, int16_t status);
  void setvarlenbytes(Cursor& c, uint8_t count);

  int16_t takestatus(int16_t runstatus, Cursor& c);
  int16_t takestatusslow(int16_t runstatus);
  int16_t resumecancelled(int16_t runstatus);
  void reportdata(const ChannelRule& rule, int16_t first, int16_t second);
  template <bool kReportsCut = true>
  uint8_t* takebytes(uint16_t n, Cursor& c);
  bool readchannelmessage(int16_t status, Cursor& c);
  template <int16_t kKind>
  bool readchannel(int16_t status, Cursor& c);
  template <int16_t kKind>
  void deliverchannel(int16_t status, const uint8_t* data, int16_t first, int16_t second,
                      uint16_t options);
  void dispatchcontrol(int16_t status, int16_t controller, int16_t value, uint16_t options);
  void readrefused(int16_t status, int16_t value);
  void reportoverrun();
  bool readsystemmessage(int16_t status);
  bool readsysex(int32_t end);
  void checksysexdata(int32_t start, uint32_t length);
  void dispatchsysex(uint16_t len, const uint8_t* data);
  void readmeta(int32_t end);
  void checkmeta(int16_t type, uint32_t len, int32_t data, int32_t end);
  void dispatchmeta(int16_t type, uint16_t len, int32_t end);
  template <class Operation>
  void deliverbytes(Operation operation, int16_t type, uint32_t len);
  bool surveyevent(int16_t& runstatus, int32_t surveyend, int16_t& channel, bool& afterend);
  bool sysexpastend(int32_t surveyend);

  // A decoder of the same receiver for a call that is not inlined. The event
  // loop runs on a decoder of its own whose address is never passed on, so
  // that the compiler keeps its one member, the receiver, in a register;
  // were the loop's decoder passed to such a call, every store to a byte of
  // the reader would make the compiler load the receiver again.
  Decoder outofline() const { return Decoder(r_); }

  // A final receiver that keeps MidiReader's own peekbytes(): the bytes its
  // window holds are what a request for them would return, and may be taken
  // without one. Through MidiReader any subclass may serve its own.
  static constexpr bool kOwnWindow =
      !std::is_same_v<Receiver, MidiReader> &&
      std::is_same_v<decltype(&Receiver::peekbytes), uint8_t* (MidiReader::*)(uint16_t)>;

  // One that also keeps DirectReader's readevent() and MidiReader's
  // deltatime(), or one that keeps quiet about its delta times: the loop
  // may hand an event the bytes it looked at for the delta time, since no
  // operation that may look comes between them.
  static constexpr bool kOwnEvents =
      kOwnWindow && keepsdirectreadevent<Receiver>() &&
      (Receiver::quietdeltas ||
       std::is_same_v<decltype(&Receiver::deltatime), void (MidiReader::*)(uint32_t)>);

  // Whether every operation that deliverchannel() and dispatchcontrol() may
  // call is MidiReader's own.
  static constexpr bool keepschanneloperations() {
    return keepsreaders(&Receiver::noteon) && keepsreaders(&Receiver::noteoff) &&
           keepsreaders(&Receiver::keypressure) && keepsreaders(&Receiver::programchange) &&
           keepsreaders(&Receiver::channelpressure) && keepsreaders(&Receiver::pitchbend) &&
           keepsreaders(&Receiver::rawevent) && keepsreaders(&Receiver::controlchange) &&
           keepsreaders(&Receiver::bankselect) && keepsreaders(&Receiver::modulation) &&
           keepsreaders(&Receiver::breathcontrol) && keepsreaders(&Receiver::footcontrol) &&
           keepsreaders(&Receiver::portamentotime) && keepsreaders(&Receiver::dataentry) &&
           keepsreaders(&Receiver::mainvolume) && keepsreaders(&Receiver::panpot) &&
           keepsreaders(&Receiver::expression) && keepsreaders(&Receiver::bankselectlsb) &&
           keepsreaders(&Receiver::sustain) && keepsreaders(&Receiver::reverbdepth) &&
           keepsreaders(&Receiver::chorusdepth) && keepsreaders(&Receiver::dataincrement) &&
           keepsreaders(&Receiver::datadecrement) && keepsreaders(&Receiver::rpnlsb);
  }
  static_assert(!Receiver::nochannels || keepschanneloperations(),
                "a receiver that needs no channel message overrides none of their operations");

  // Whether every operation that deliverchannel() and dispatchcontrol() may
  // call, but for the notes' and the program changes', is MidiReader's own.
  static constexpr bool keepsallbutnotesandprograms() {
    return keepsreaders(&Receiver::keypressure) && keepsreaders(&Receiver::channelpressure) &&
           keepsreaders(&Receiver::pitchbend) && keepsreaders(&Receiver::rawevent) &&
           keepsreaders(&Receiver::controlchange) && keepsreaders(&Receiver::bankselect) &&
           keepsreaders(&Receiver::modulation) && keepsreaders(&Receiver::breathcontrol) &&
           keepsreaders(&Receiver::footcontrol) && keepsreaders(&Receiver::portamentotime) &&
           keepsreaders(&Receiver::dataentry) && keepsreaders(&Receiver::mainvolume) &&
           keepsreaders(&Receiver::panpot) && keepsreaders(&Receiver::expression) &&
           keepsreaders(&Receiver::bankselectlsb) && keepsreaders(&Receiver::sustain) &&
           keepsreaders(&Receiver::reverbdepth) && keepsreaders(&Receiver::chorusdepth) &&
           keepsreaders(&Receiver::dataincrement) && keepsreaders(&Receiver::datadecrement) &&
           keepsreaders(&Receiver::rpnlsb);
  }
  static_assert(!Receiver::notesandprograms ||
                    (!Receiver::nochannels && Receiver::quietchannels && Receiver::quietdeltas &&
                     keepsallbutnotesandprograms() && keepsreaders(&Receiver::noteon) &&
                     keepsreaders(&Receiver::noteoff)),
                "a receiver of the notes and programs alone takes the notes in note(), "
                "overrides no other channel operation, and its own are quiet");

  // One that also needs no channel message, or whose channel operations
  // are quiet: a channel message calls nothing that may look, and the
  // reader's fields are written from the cursor only before a call that may
  // look at them (see publish).
  static constexpr bool kDeferred = kOwnEvents && (Receiver::nochannels || Receiver::quietchannels);

  // One that needs no channel message, or only the notes and program
  // changes, and has lazy time and progress skims (decoder_skim.h).
  static constexpr bool kSkims = kDeferred &&
                                 (Receiver::nochannels || Receiver::notesandprograms) &&
                                 Receiver::lazytime && Receiver::lazyprogress;

  // The scope of a call that may look at the reader or change it
  // (decoder_cursor.h); that of a channel operation, which needs none where
  // every channel operation is the reader's own.
  template <bool kLooks>
  class Calls;
  using AnyCall = Calls<true>;
  using ChannelCall = Calls<!kDeferred>;

  // The reader whose fields are the state, as the operations' receiver.
  Receiver& r_;
};

}  // namespace plenkor

#include "plenkor/decoder_cursor.h"
#include "plenkor/decoder_events.h"
#include "plenkor/decoder_frame.h"
#include "plenkor/decoder_primitives.h"
#include "plenkor/decoder_skim.h"
#include "plenkor/decoder_survey.h"
#include "plenkor/decoder_sysex.h"
#include "plenkor/decoder_time.h"

#endif  // PLENKOR_DECODER_H

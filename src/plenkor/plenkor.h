// plenkor: a callback-driven reader of Standard MIDI Files.
//
// MidiFileWindow gives random access to one file, or one block of memory,
// through a single buffer. MidiReader derives from it, decodes a file and
// hands every event to one of its 68 virtual operations; a program derives
// from MidiReader and overrides what it cares about.
//
// Problems inside a file are never returned as codes: the library tells its
// observer through error() and warning() and goes on where it can.
#ifndef PLENKOR_PLENKOR_H
#define PLENKOR_PLENKOR_H

#include <cstdint>
#include <cstdio>

#include "plenkor/problem_kind.h"
#include "plenkor/readahead.h"

namespace plenkor {

template <class Receiver>
class Decoder;

// The library's version text: "plenkor v1.16 (Feb 18 2000)".
const char* plenkorversion();

// Open modes of MidiFileWindow::open. Every other value behaves as kReadWindow.
constexpr uint8_t kReadWindow = 0;  // read through a 1024-byte window
constexpr uint8_t kReadWhole = 1;   // keep a file of up to 32767 bytes whole
constexpr uint8_t kWrite = 2;       // collect one dirty region, write it back

class MidiFileWindow {
 public:
  static constexpr uint16_t kWindowSize = 1024;
  static constexpr int32_t kMaxWholeFile = 32767;

  // Opens `name` (or takes `stream`) with the base class's own open().
  MidiFileWindow(const char* name, std::FILE* stream, uint8_t mode);
  // A window over a memory block of at most 65535 bytes, with no file. With
  // `owned` set, close() releases the block with std::free.
  MidiFileWindow(uint8_t* block, int32_t size, bool owned);
  virtual ~MidiFileWindow();

  MidiFileWindow(const MidiFileWindow&) = delete;
  MidiFileWindow& operator=(const MidiFileWindow&) = delete;

  // Slots 1 to 4.
  virtual bool open(const char* name, std::FILE* stream, uint8_t mode);
  virtual void close();
  virtual void error(const char* text);
  virtual void warning(const char* text);

  // Raises a problem of `kind` through error() or warning(), as the kind
  // says, with `text` for display; while that call runs, reportedkind()
  // gives the kind.
  void report(ProblemKind kind, const char* text) { reportto(*this, kind, text); }
  // The kind of the problem that an error() or warning() call reports;
  // none for a text raised without one.
  ProblemKind reportedkind() const { return reportedkind_; }

  // `len` bytes standing for file positions pos .. pos + len - 1, or null.
  // The pointer is valid until the next fetch(), flush() or close().
  uint8_t* fetch(int32_t pos, uint16_t len) {
    // A read request inside the window costs no input or output.
    if (uint8_t* bytes = held(pos, len)) return bytes;
    return fetchslow(pos, len);
  }
  // The same bytes when the window holds them for reading, otherwise null:
  // what fetch() returns without reading anything, and no failure.
  uint8_t* held(int32_t pos, uint16_t len) const {
    // The end of the request is compared in 64 bits, where offset + len
    // cannot wrap.
    const uint32_t offset = static_cast<uint32_t>(pos) - static_cast<uint32_t>(windowpos_);
    return uint64_t{offset} + len <= readable_ ? buffer_ + offset : nullptr;
  }
  // The bytes the window holds for reading from `pos` on, as [begin, end);
  // both null when it holds none there.
  void heldspan(int32_t pos, uint8_t*& begin, uint8_t*& end) const {
    const uint32_t offset = static_cast<uint32_t>(pos) - static_cast<uint32_t>(windowpos_);
    if (buffer_ != nullptr && offset < readable_) {
      begin = buffer_ + offset;
      end = buffer_ + readable_;
    } else {
      begin = end = nullptr;
    }
  }
  // How many bytes a refill at `pos` would bring.
  uint16_t fillsize(int32_t pos) const;
  void flush();

  int32_t midilength() const { return filelength_; }
  uint16_t bufsize() const { return bufsize_; }
  const char* filename() const { return filename_; }
  std::FILE* stream() const { return file_; }

 protected:
  // True when there is something to read: an open stream or a memory block.
  bool hasdata() const;

  const char* filename_ = nullptr;  // not owned, not copied
  std::FILE* file_ = nullptr;
  uint8_t* buffer_ = nullptr;
  uint16_t bufsize_ = 0;
  // Read mode: valid bytes in the window. Write mode: dirty bytes to write.
  uint16_t windowlen_ = 0;
  int32_t windowpos_ = 0;  // file position of buffer_[0]
  uint8_t writing_ = 0;
  uint8_t smallbuf_[16] = {};
  uint8_t ownbuffer_ = 0;
  uint8_t ownfile_ = 0;
  // Read mode: the file's length at open (a file of 2 GiB or more counts as
  // 2^31 - 1 bytes). Write mode: the end of the data written so far.
  int32_t filelength_ = 0;

 private:
  // report() through `self`, the window itself or a final receiver that
  // derives from it, whose error() and warning() are then called directly.
  template <class Self>
  static void reportto(Self& self, ProblemKind kind, const char* text) {
    MidiFileWindow& window = self;
    const ProblemKind outer = window.reportedkind_;
    window.reportedkind_ = kind;
    if (iserror(kind)) {
      self.error(text);
    } else {
      self.warning(text);
    }
    window.reportedkind_ = outer;
  }
  template <class Receiver>
  friend class Decoder;

  ProblemKind reportedkind_ = ProblemKind::none;
  ReadAhead ahead_;  // buffers the stream of a 1024-byte read window
  // The bytes a read request may take from the window: windowlen_ in read
  // mode, 0 in write mode and without a buffer.
  uint16_t readable_ = 0;

  uint8_t* fetchslow(int32_t pos, uint16_t len);
  uint8_t* fetchforwrite(int32_t pos, uint16_t len);
  uint8_t* fetchforread(int32_t pos, uint16_t len);
  bool refill(int32_t pos);
};

class MidiReader : public MidiFileWindow {
 public:
  // Option bits of options_: how finely events are split among the
  // operations. Bits not listed have no effect.
  static constexpr uint16_t genericcontrol = 0x0001;
  static constexpr uint16_t skipevents = 0x0002;
  static constexpr uint16_t genericmeta = 0x0004;
  static constexpr uint16_t genericsysex = 0x0008;
  static constexpr uint16_t rawnotes = 0x0010;
  static constexpr uint16_t rawkeypressure = 0x0020;
  static constexpr uint16_t rawcontrol = 0x0040;
  static constexpr uint16_t rawprogram = 0x0080;
  static constexpr uint16_t rawchannelpressure = 0x0100;
  static constexpr uint16_t rawpitchbend = 0x0200;
  static constexpr uint16_t rawsystem = 0x0400;
  // Also report, as warnings of the strict kinds (problem_kind.h), what the
  // standard forbids and strict readers refuse though this reader gets past
  // it: the strict column of the channel rules (channel_rules.h) and of the
  // meta rules (meta_rules.h), running status after a meta or system
  // exclusive event or after a system message, system exclusive data bytes
  // of 0x80 or more. While it is set, runstatus_ after such an event holds
  // one of kRunningStatusMarks (channel_rules.h) beside the status.
  static constexpr uint16_t strictchecks = 0x0800;

  // A final receiver (direct_reader.h) that sets its own `lazytime` to true
  // declares that none of its operations reads millis_ or millifrac_ (nor
  // the time operations below) without calling synctime() first: its
  // reading loop then adds up the delta times of a track and brings the
  // millisecond time up to date only where it is needed. The time is the
  // same as that of the step taken at every event. Such a receiver leaves
  // tempo_ and tickdivisor_ to the reader.
  static constexpr bool lazytime = false;
  // One that sets `lazyprogress` declares that it needs neither progress()
  // nor percent_ while a track's events are read: both are brought up to
  // date once, at the end of the events, with what the start of the last
  // event gives, instead of at every event.
  static constexpr bool lazyprogress = false;
  // One that sets `lazysurvey` declares that it never reads the track's
  // channel (trackstart's trackchannel, trackchannel_): the channel survey is
  // then made only where it can end the reading: near the end of the file,
  // or where a system exclusive status lies just past what it looks at;
  // elsewhere the channel is left at -1, and varlenbytes_ does not count the
  // survey's own reads.
  static constexpr bool lazysurvey = false;
  // One that sets `nochannels` declares that it needs no channel message:
  // it keeps as MidiReader's own (which do nothing) every operation that a
  // channel message other than a refused control change reaches, rawevent()
  // included, and a static_assert of its reading loop holds it to that. The
  // loop then calls none of them, and with lazytime and lazyprogress steps
  // over the channel messages that ask for nothing else (see skimevents).
  static constexpr bool nochannels = false;
  // One that sets `quietdeltas` declares that its deltatime() neither reads
  // nor changes anything of the reader, the window included, only fields of
  // its own: the loop then calls it as it calls the reader's own, between
  // the delta time and the event it looked at together.
  static constexpr bool quietdeltas = false;
  // One that sets `quietchannels` declares the same of every operation a
  // channel message reaches (rawevent() included): they neither read nor
  // change anything of the reader, raise no problem, and only count what
  // they are handed. The loop then keeps its fields to itself across them,
  // as it does where no channel message calls anything.
  static constexpr bool quietchannels = false;
  // One that sets `notesandprograms` declares that of the channel messages
  // it needs only the notes and the program changes: it keeps as
  // MidiReader's own every other operation a channel message reaches,
  // rawevent() included (so a raw note or program reaches nothing), and
  // noteon() and noteoff() too, for it takes every note in one operation of
  // its own, note(channel, note, velocity, on), called where the others
  // would call noteon() (`on` true) or noteoff() (false) with the same
  // arguments: a note-on and its release, which alternate, then cost the
  // loop no branch on the data. Its note(), programchange() and deltatime()
  // are quiet (with quietchannels and quietdeltas set); a static_assert of
  // its reading loop holds it to that. With lazytime and lazyprogress the
  // loop then skims as for nochannels, handing each note it steps over, and
  // each delta time, to its operation; a program change, rare, stops the
  // skimming, and the general reading hands it over (see skimevents).
  static constexpr bool notesandprograms = false;

  static constexpr uint32_t kTagMThd = 0x4D546864;  // "MThd"
  static constexpr uint32_t kTagMTrk = 0x4D54726B;  // "MTrk"

  MidiReader(const char* name, std::FILE* stream, uint8_t mode);
  // A reader over a memory block (see MidiFileWindow).
  MidiReader(uint8_t* block, int32_t size, bool owned);
  ~MidiReader() override;

  // Slot 1: resets the reader state, then opens the window.
  bool open(const char* name, std::FILE* stream, uint8_t mode) override;

  // Slots 5 to 8: the frame of a file and the event decoder.
  virtual bool readmidi();
  virtual bool readheader();
  virtual bool readtrack(uint16_t track);
  // Decodes one event of a track whose data ends at `end`; the number of
  // bytes it occupied, or 0 when reading must stop.
  virtual int32_t readevent(int32_t end);

  // Slots 9 to 12: the frame.
  virtual void header(int16_t format, uint16_t ntracks, int16_t unitsperbeat);
  // trackchannel: -1 no channel message seen, 0..15 the only channel, -2 several.
  virtual void trackstart(uint16_t track, uint32_t chunklen, int16_t trackchannel);
  virtual void trackend(uint16_t track);
  virtual void deltatime(uint32_t delta);

  // Slots 13 to 25: raw, meta and system exclusive hand-over, meta events.
  // `data` points into the window (or a short copy) and is valid only during
  // the call; it may be null when `len` is 0. `file`, `pos`, `len` describe an
  // event too large for the buffer: the reader has already moved past it.
  // A reader over a memory block has no stream: `file` is null there.
  virtual void rawevent(int16_t status, uint16_t len, const uint8_t* data);
  virtual void rawfileevent(int16_t status, std::FILE* file, int32_t pos, int32_t len);
  virtual void metaevent(int16_t type, uint16_t len, const uint8_t* data);
  virtual void metafileevent(int16_t type, std::FILE* file, int32_t pos, int32_t len);
  virtual void textevent(int16_t type, uint16_t len, const char* kind, const uint8_t* data);
  virtual void endoftrack();
  virtual void channelprefix(int16_t channel);
  virtual void midiport(int16_t port);
  virtual void sequencenumber(uint16_t number);
  virtual void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                           int16_t frames, int16_t subframes);
  // The denominator arrives as a number (2 to the power of the file's
  // exponent byte), 0 for an exponent of 16 or more.
  virtual void timesignature(int16_t numerator, int16_t denominator, int16_t clocksperclick,
                             int16_t notated32nds);
  virtual void settempo(uint32_t tempo);
  virtual void keysignature(int16_t sharps, int16_t minor);

  // Slots 26 to 45: program and control changes. The controller operations
  // default to controlchange() with their controller number.
  virtual void programchange(int16_t channel, int16_t program);
  virtual void controlchange(int16_t channel, int16_t controller, int16_t value);
  virtual void bankselect(int16_t channel, int16_t value);
  virtual void modulation(int16_t channel, int16_t value);
  virtual void breathcontrol(int16_t channel, int16_t value);
  virtual void footcontrol(int16_t channel, int16_t value);
  virtual void portamentotime(int16_t channel, int16_t value);
  virtual void dataentry(int16_t channel, int16_t value);
  virtual void mainvolume(int16_t channel, int16_t value);
  virtual void panpot(int16_t channel, int16_t value);
  virtual void expression(int16_t channel, int16_t value);
  virtual void bankselectlsb(int16_t channel, int16_t value);
  virtual void sustain(int16_t channel, int16_t value);
  virtual void reverbdepth(int16_t channel, int16_t value);
  virtual void chorusdepth(int16_t channel, int16_t value);
  virtual void dataincrement(int16_t channel, int16_t value);
  virtual void datadecrement(int16_t channel, int16_t value);
  virtual void rpnlsb(int16_t channel, int16_t value);
  virtual void rpnmsb(int16_t channel, int16_t value);
  // A controller-101 event merged with the rest of a pitch bend sensitivity
  // setting. The default re-issues the three controller events it came from.
  virtual void pitchbendrange(int16_t channel, int16_t value);

  // Slots 46 to 58: channel voice, system common and real-time messages.
  virtual void noteon(int16_t channel, int16_t note, int16_t velocity);
  virtual void noteoff(int16_t channel, int16_t note, int16_t velocity);
  virtual void pitchbend(int16_t channel, int16_t value);
  virtual void keypressure(int16_t channel, int16_t note, int16_t pressure);
  virtual void channelpressure(int16_t channel, int16_t pressure);
  virtual void songposition(int16_t value);
  virtual void songselect(int16_t song);
  virtual void tunerequest();
  virtual void timingclock();
  virtual void midistart();
  virtual void midicontinue();
  virtual void midistop();
  virtual void activesensing();

  // Slots 59 to 64: system exclusive messages.
  virtual void sysexevent(uint16_t len, const uint8_t* data);
  virtual void sysexfileevent(std::FILE* file, int32_t pos, int32_t len);
  virtual void xgsystemon();
  virtual void gmsystemon();
  virtual void gsreset();
  virtual void gsexit();

  // Slots 65 to 68.
  virtual void endofmidi();
  // The default warns "Unrealistic large pause found".
  virtual void largepause(uint32_t delta);
  virtual void progress(int16_t percent);
  // The n bytes at pos_, without advancing; null when they cannot be had.
  virtual uint8_t* peekbytes(uint16_t n) { return fetch(pos_, n); }

  // Frame helpers.
  int32_t findheader();
  int32_t seektrack(uint16_t n);

  // Primitive reads at pos_; all multi-byte values are big-endian.
  uint8_t* getbytes(uint16_t n);
  int16_t getbyte();
  uint16_t getword();
  uint32_t gettriple();
  uint32_t getlong();
  // A variable-length quantity: seven bits a byte, most significant first,
  // bit 7 set on every byte but the last; at most four bytes.
  uint32_t getvarlen();
  bool skip(int32_t n);
  void seek(int32_t p);
  int32_t midipos() const { return pos_; }

  // Time and tempo.
  // millis and frac: the reader's time advanced by `delta` ticks.
  void addticks(uint32_t delta, uint32_t& millis, uint32_t& frac);
  uint32_t unitstoms(uint32_t units, uint32_t msperbeat);
  uint32_t mstounits(uint32_t ms, int32_t msperbeat);
  uint32_t ticksat(uint32_t ms, uint32_t frac);

  // System exclusive helpers of the decoder.
  uint32_t sysexlength(uint32_t remaining);
  static bool sysexmatch(const uint8_t* templ, const uint8_t* data, uint16_t len);
  int16_t findtrackchannel(uint32_t chunklen);

  uint16_t options() const { return options_; }
  void setoptions(uint16_t options) { options_ = options; }

 protected:
  // Called only from trackstart(): the events of the track that begins are
  // read up to `length` bytes from its first data byte (pos_) instead of up
  // to its declared length, and the next chunk is looked for there. The
  // file is not changed, trackstart()'s `chunklen` stays what it declares,
  // and the channel survey, made before, has looked at the declared length.
  // Anywhere else it has no defined effect.
  void settracklength(uint32_t length) { chunklen_ = length; }

  uint16_t options_ = 0;
  int16_t format_ = 0;
  uint16_t ntracks_ = 0;
  int16_t unitsperbeat_ = 0;
  uint16_t track_ = 0;  // counted from 1
  int16_t trackchannel_ = -1;
  uint32_t ticks_ = 0;  // sum of the delta times of the track
  uint32_t millis_ = 0;
  uint32_t millifrac_ = 0;    // in units of 1/tickdivisor_ millisecond
  uint32_t tickdivisor_ = 0;  // unitsperbeat_ * 1000, sign-extended
  uint32_t tempo_ = 0;        // microseconds per quarter note
  // Unset before the first report of a file, so its first percentage is
  // always reported.
  int16_t percent_ = -1;
  int16_t runstatus_ = -1;  // last channel status byte of the track, or -1
  uint32_t chunklen_ = 0;
  uint8_t endtrack_ = 0;  // ends the event loop of the current track
  // An end-of-track event of the current track has been read: an event
  // after it is decoded only where it ends inside the chunk.
  uint8_t endseen_ = 0;
  uint8_t abort_ = 0;  // the header, track and event readers fail
  // While the header is read: position of its tag. While a track is read:
  // its tag until trackstart() returns, then its first data byte.
  int32_t chunkstart_ = 0;
  // Where the current event or chunk began: the header's tag while the
  // header is read, a track's tag until its events begin, an event's delta
  // time while that is read, then the event's status (or first data) byte.
  int32_t eventpos_ = 0;
  int32_t pos_ = 0;
  uint8_t varlenbytes_ = 0;  // bytes consumed by the last getvarlen()

 private:
  // The reading loop, compiled once for this class and once for every final
  // receiver (see decoder.h), keeps its state in the fields above and below.
  template <class Receiver>
  friend class Decoder;

  void resetstate();

  // The positions that give the last reported percentage (see reportprogress).
  int64_t progresslow_ = 0;
  int64_t progresshigh_ = 0;
  int16_t progresspercent_ = -1;

  // One tick split into whole milliseconds and the rest, for the tempo and
  // divisor they were computed from (see addticks).
  uint32_t tickmillis_ = 0;
  uint32_t tickrest_ = 0;
  uint32_t splittempo_ = 0;
  uint32_t splitdivisor_ = 0;
  // floor((2^64 - 1) / splitdivisor_): divides by the divisor with one
  // multiplication (see time.h).
  uint64_t divisorreciprocal_ = 0;
  uint32_t pauseticks_ = 0;  // the shortest delta time that is a large pause
  // Ticks of the track not yet added to millis_ and millifrac_, under the
  // split above; only a receiver with lazy time leaves any (see synctime).
  uint64_t pendingticks_ = 0;
  // A delta time below it only adds to pendingticks_: the split above is the
  // one in force and no such delta can be a large pause. 0 until the split is
  // made, and again whenever the tempo or the division changes.
  uint32_t pendingbound_ = 0;
};

// The default event operations that do nothing, where every receiver's
// compilation sees them: a reader compiled for a final receiver (decoder.h)
// inlines them away.
inline void MidiReader::header(int16_t, uint16_t, int16_t) {}
inline void MidiReader::trackstart(uint16_t, uint32_t, int16_t) {}
inline void MidiReader::trackend(uint16_t) {}
inline void MidiReader::deltatime(uint32_t) {}
inline void MidiReader::rawevent(int16_t, uint16_t, const uint8_t*) {}
inline void MidiReader::rawfileevent(int16_t, std::FILE*, int32_t, int32_t) {}
inline void MidiReader::metaevent(int16_t, uint16_t, const uint8_t*) {}
inline void MidiReader::metafileevent(int16_t, std::FILE*, int32_t, int32_t) {}
inline void MidiReader::textevent(int16_t, uint16_t, const char*, const uint8_t*) {}
inline void MidiReader::endoftrack() {}
inline void MidiReader::channelprefix(int16_t) {}
inline void MidiReader::midiport(int16_t) {}
inline void MidiReader::sequencenumber(uint16_t) {}
inline void MidiReader::smpteoffset(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {}
inline void MidiReader::timesignature(int16_t, int16_t, int16_t, int16_t) {}
inline void MidiReader::settempo(uint32_t) {}
inline void MidiReader::keysignature(int16_t, int16_t) {}
inline void MidiReader::programchange(int16_t, int16_t) {}
inline void MidiReader::controlchange(int16_t, int16_t, int16_t) {}
inline void MidiReader::noteon(int16_t, int16_t, int16_t) {}
inline void MidiReader::noteoff(int16_t, int16_t, int16_t) {}
inline void MidiReader::pitchbend(int16_t, int16_t) {}
inline void MidiReader::keypressure(int16_t, int16_t, int16_t) {}
inline void MidiReader::channelpressure(int16_t, int16_t) {}
inline void MidiReader::songposition(int16_t) {}
inline void MidiReader::songselect(int16_t) {}
inline void MidiReader::tunerequest() {}
inline void MidiReader::timingclock() {}
inline void MidiReader::midistart() {}
inline void MidiReader::midicontinue() {}
inline void MidiReader::midistop() {}
inline void MidiReader::activesensing() {}
inline void MidiReader::sysexevent(uint16_t, const uint8_t*) {}
inline void MidiReader::sysexfileevent(std::FILE*, int32_t, int32_t) {}
inline void MidiReader::xgsystemon() {}
inline void MidiReader::gmsystemon() {}
inline void MidiReader::gsreset() {}
inline void MidiReader::gsexit() {}
inline void MidiReader::endofmidi() {}
inline void MidiReader::progress(int16_t) {}

}  // namespace plenkor

#endif  // PLENKOR_PLENKOR_H

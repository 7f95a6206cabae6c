// The decoder's throughput in MB/s over one file held in memory (the memory
// window: no stream, no refill), for note-dense, controller-dense and
// sysex-heavy tracks; and, for comparison, the same note-dense file read
// through the 1024-byte file window, by the bare reader and by korvex's
// checker. Every event reaches an operation that counts it, so none of the
// decoding can be optimised away. The counting reader comes in both
// compilations of the reading loop: reached through the virtual table
// (CountingReader) and compiled for it as a final class (DirectCountingReader,
// and LeanCountingReader, lazy in all that the checker is lazy in). The
// silent reader, which receives no channel message at all, as the checker,
// shows the decoder that skims them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "judge/midichecker.h"
#include "midigen.h"
#include "plenkor/direct_reader.h"
#include "plenkor/plenkor.h"

namespace korvex::bench {
namespace {

// A memory window holds at most 65535 bytes.
constexpr size_t kFileBytes = 60000;
constexpr size_t kMemoryWindowLimit = 65535;
constexpr uint64_t kSeed = 8;

template <class Base>
class Counting : public Base {
 public:
  Counting(uint8_t* block, int32_t size) : Base(block, size, false) {
    this->options_ = plenkor::MidiReader::genericcontrol;  // as korvex reads
  }
  explicit Counting(const char* path) : Base(path, nullptr, plenkor::kReadWindow) {
    this->options_ = plenkor::MidiReader::genericcontrol;
  }

  void error(const char*) override { ++problems; }
  void warning(const char*) override { ++problems; }
  void noteon(int16_t, int16_t note, int16_t) override { count(note); }
  void noteoff(int16_t, int16_t note, int16_t) override { count(note); }
  void controlchange(int16_t, int16_t controller, int16_t) override { count(controller); }
  void programchange(int16_t, int16_t program) override { count(program); }
  void pitchbend(int16_t, int16_t value) override { count(value); }
  void channelpressure(int16_t, int16_t pressure) override { count(pressure); }
  void sysexevent(uint16_t len, const uint8_t*) override { count(len); }
  void sysexfileevent(std::FILE*, int32_t, int32_t len) override { count(len); }
  void gmsystemon() override { count(1); }
  void gsreset() override { count(2); }
  void xgsystemon() override { count(3); }
  void textevent(int16_t type, uint16_t, const char*, const uint8_t*) override { count(type); }
  void settempo(uint32_t tempo) override { count(static_cast<int>(tempo)); }
  void timesignature(int16_t numerator, int16_t, int16_t, int16_t) override { count(numerator); }
  void keysignature(int16_t sharps, int16_t) override { count(sharps); }

  long events = 0;
  long checksum = 0;
  long problems = 0;

 private:
  void count(int value) {
    ++events;
    checksum += value;
  }
};

class CountingReader : public Counting<plenkor::MidiReader> {
 public:
  using Counting::Counting;
};

class DirectCountingReader final : public Counting<plenkor::DirectReader<DirectCountingReader>> {
 public:
  using Counting::Counting;
};

// The same, lazy in the time, the progress and the channel survey, none of
// which it looks at, as korvex's checker is.
class LeanCountingReader final : public Counting<plenkor::DirectReader<LeanCountingReader>> {
 public:
  static constexpr bool lazytime = true;
  static constexpr bool lazyprogress = true;
  static constexpr bool lazysurvey = true;
  using Counting::Counting;
};

// A receiver that needs nothing of a channel message, as korvex's checker:
// it keeps every channel operation of the reader's and counts the problems
// and the tempo and text events, so that its reading loop skims.
class SilentReader final : public plenkor::DirectReader<SilentReader> {
 public:
  static constexpr bool lazytime = true;
  static constexpr bool lazyprogress = true;
  static constexpr bool lazysurvey = true;
  static constexpr bool nochannels = true;

  SilentReader(uint8_t* block, int32_t size) : DirectReader(block, size, false) {
    options_ = plenkor::MidiReader::genericcontrol;
  }
  explicit SilentReader(const char* path) : DirectReader(path, nullptr, plenkor::kReadWindow) {
    options_ = plenkor::MidiReader::genericcontrol;
  }

  void error(const char*) override { ++problems; }
  void warning(const char*) override { ++problems; }
  void textevent(int16_t type, uint16_t, const char*, const uint8_t*) override { checksum += type; }
  void settempo(uint32_t tempo) override { checksum += tempo; }

  long checksum = 0;
  long problems = 0;
};

Bytes song_of(Texture texture) {
  Rng rng(kSeed);
  return make_song(rng, kFileBytes, texture);
}

// Made once, indexed by texture.
const Bytes& song(Texture texture) {
  static const Bytes kSongs[] = {song_of(Texture::song), song_of(Texture::notes),
                                 song_of(Texture::controllers), song_of(Texture::sysex)};
  return kSongs[static_cast<int>(texture)];
}

// A copy of the note-dense file on disk, removed at exit.
const std::string& note_file() {
  struct Scratch {
    std::string path;
    Scratch() {
      char name[] = "/tmp/korvex-decoder-XXXXXX";
      const int fd = mkstemp(name);
      const Bytes& bytes = song(Texture::notes);
      if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror("korvex_microbench: scratch file");
        std::exit(1);
      }
      close(fd);
      path = name;
    }
    ~Scratch() { unlink(path.c_str()); }
  };
  static const Scratch scratch;
  return scratch.path;
}

template <class Reader>
void report(benchmark::State& state, const Reader& last, size_t bytes) {
  if (last.problems != 0) state.SkipWithError("the file did not decode cleanly");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["events"] = static_cast<double>(last.events);
  state.counters["events/s"] = benchmark::Counter(
      static_cast<double>(last.events) * state.iterations(), benchmark::Counter::kIsRate);
}

// One benchmark of a decoder for each texture of file.
#define EVERY_TEXTURE(benchmark_function)                                        \
  BENCHMARK_CAPTURE(benchmark_function, note_dense, Texture::notes);             \
  BENCHMARK_CAPTURE(benchmark_function, controller_dense, Texture::controllers); \
  BENCHMARK_CAPTURE(benchmark_function, sysex_heavy, Texture::sysex);            \
  BENCHMARK_CAPTURE(benchmark_function, song_mix, Texture::song)

template <class Reader>
void decodememory(benchmark::State& state, Texture texture) {
  Bytes bytes = song(texture);
  if (bytes.size() > kMemoryWindowLimit) {
    state.SkipWithError("the file does not fit a memory window");
    return;
  }
  long events = 0;
  long problems = 0;
  for (auto _ : state) {
    Reader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    reader.readmidi();
    benchmark::DoNotOptimize(reader.checksum);
    events = reader.events;
    problems = reader.problems;
  }
  Reader last(bytes.data(), static_cast<int32_t>(bytes.size()));
  last.readmidi();
  if (last.events != events || last.problems != problems) state.SkipWithError("unsteady decode");
  report(state, last, bytes.size());
}
void BM_DecodeMemory(benchmark::State& state, Texture texture) {
  decodememory<CountingReader>(state, texture);
}
EVERY_TEXTURE(BM_DecodeMemory);

// The same, compiled for the final receiver as korvex's checker is.
void BM_DecodeMemoryDirect(benchmark::State& state, Texture texture) {
  decodememory<DirectCountingReader>(state, texture);
}
EVERY_TEXTURE(BM_DecodeMemoryDirect);

void BM_DecodeMemoryLean(benchmark::State& state, Texture texture) {
  decodememory<LeanCountingReader>(state, texture);
}
EVERY_TEXTURE(BM_DecodeMemoryLean);

// The same for the silent reader, whose events are counted by a lean
// counting reader's reading of the same bytes.
void BM_DecodeMemorySilent(benchmark::State& state, Texture texture) {
  Bytes bytes = song(texture);
  if (bytes.size() > kMemoryWindowLimit) {
    state.SkipWithError("the file does not fit a memory window");
    return;
  }
  for (auto _ : state) {
    SilentReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    reader.readmidi();
    benchmark::DoNotOptimize(reader.checksum);
    if (reader.problems != 0) state.SkipWithError("the file did not decode cleanly");
  }
  LeanCountingReader counted(bytes.data(), static_cast<int32_t>(bytes.size()));
  counted.readmidi();
  report(state, counted, bytes.size());
}
EVERY_TEXTURE(BM_DecodeMemorySilent);

// The same note-dense file through the file window: open, measure, the
// 1024-byte refills, close.
template <class Reader>
void decodefilewindow(benchmark::State& state) {
  const std::string& path = note_file();
  for (auto _ : state) {
    Reader reader(path.c_str());
    reader.readmidi();
    benchmark::DoNotOptimize(reader.checksum);
  }
  Reader last(path.c_str());
  last.readmidi();
  report(state, last, song(Texture::notes).size());
}
void BM_DecodeFileWindow(benchmark::State& state) { decodefilewindow<CountingReader>(state); }
BENCHMARK(BM_DecodeFileWindow);
void BM_DecodeFileWindowDirect(benchmark::State& state) {
  decodefilewindow<DirectCountingReader>(state);
}
BENCHMARK(BM_DecodeFileWindowDirect);
void BM_DecodeFileWindowLean(benchmark::State& state) {
  decodefilewindow<LeanCountingReader>(state);
}
BENCHMARK(BM_DecodeFileWindowLean);

// korvex's own reader subclass on that file, header read twice as the
// checker's road does.
void BM_CheckerFileWindow(benchmark::State& state) {
  const std::string& path = note_file();
  for (auto _ : state) {
    MidiChecker checker(path.c_str());
    if (checker.readheader()) checker.readmidi();
    benchmark::DoNotOptimize(checker.code());
  }
  MidiChecker last(path.c_str());
  if (!last.readheader() || !last.readmidi() || last.message()[0] != '\0') {
    state.SkipWithError("the checker found a problem");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * song(Texture::notes).size()));
}
BENCHMARK(BM_CheckerFileWindow);

}  // namespace
}  // namespace korvex::bench

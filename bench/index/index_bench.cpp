// The check-result cache per operation: find_result (a stored path and an
// absent one) and add_result on an index file holding 10,000 and 100,000
// records, and the making of a new, empty index. The index files live in a
// scratch directory removed at exit.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "index/verdict_index.h"
#include "judge/midichecker.h"

namespace korvex::bench {
namespace {

constexpr int kAddsPerRun = 2000;

// A path as the walk builds them: a tree of artists and albums.
std::string path_of(long n) {
  char text[96];
  std::snprintf(text, sizeof text, "music/artist%03ld/album%02ld/song-%06ld.mid", n / 1000,
                n / 100 % 10, n);
  return text;
}

const std::string& scratch_directory() {
  struct Scratch {
    std::string path;
    Scratch() {
      char name[] = "/tmp/korvex-index-XXXXXX";
      if (mkdtemp(name) == nullptr) {
        std::perror("korvex_microbench: scratch directory");
        std::exit(1);
      }
      path = name;
    }
    ~Scratch() { std::filesystem::remove_all(path); }
  };
  static const Scratch scratch;
  return scratch.path;
}

// An open index holding `records` verdicts, every tenth with a message.
struct FilledIndex {
  std::string file;
  CheckCache cache;
  long records = 0;

  FilledIndex(const std::string& name, long count) : file(scratch_directory() + "/" + name) {
    if (cache.open_cache(file.c_str(), kZrModeUpdate) != kZrOk) {
      std::fprintf(stderr, "korvex_microbench: cannot create %s\n", file.c_str());
      std::exit(1);
    }
    for (; records < count; ++records) add(records);
  }
  int add(long n) {
    return cache.add_result(path_of(n).c_str(), static_cast<int32_t>(1000 + n % 60000),
                            n % 10 == 0 ? -10 : kNoVerdict,
                            n % 10 == 0 ? "12 bytes garbage at end of file" : "");
  }
};

// One filled index per purpose and size, made once: the benchmark library
// calls a benchmark function several times.
FilledIndex& filled(const char* purpose, long records) {
  static std::map<std::string, std::unique_ptr<FilledIndex>> made;
  const std::string name = std::string(purpose) + "-" + std::to_string(records) + ".idx";
  auto& slot = made[name];
  if (!slot) slot = std::make_unique<FilledIndex>(name, records);
  return *slot;
}

// What the buffer cache did during a run: block loads per operation (the
// load counter is 16 bits wide and wraps, so it is sampled per operation)
// and the size of its slot array, which a linear search walks on each load.
class CacheCounters {
 public:
  void before() { stamp_ = DataBuffer::load_counter; }
  void after() { loads_ += static_cast<uint16_t>(DataBuffer::load_counter - stamp_); }
  void report(benchmark::State& state, const CheckCache& cache) const {
    state.counters["loads/op"] =
        static_cast<double>(loads_) / static_cast<double>(state.iterations());
    state.counters["slots"] = cache.slot_count();
  }

 private:
  uint16_t stamp_ = 0;
  uint64_t loads_ = 0;
};

std::vector<std::string> paths(long first, long count) {
  std::vector<std::string> out;
  for (long n = first; n < first + count; ++n) out.push_back(path_of(n));
  return out;
}

void BM_FindResultHit(benchmark::State& state) {
  FilledIndex& index = filled("find", state.range(0));
  // Spread over the whole index, in walk order as a re-check asks.
  const std::vector<std::string> asked = paths(0, index.records);
  size_t i = 0;
  CacheCounters counters;
  for (auto _ : state) {
    counters.before();
    const int32_t position = index.cache.find_result(asked[i].c_str());
    counters.after();
    if (position == 0) state.SkipWithError("a stored path was not found");
    benchmark::DoNotOptimize(position);
    if (++i == asked.size()) i = 0;
  }
  counters.report(state, index.cache);
}
BENCHMARK(BM_FindResultHit)->Arg(10000)->Arg(100000);

void BM_FindResultMiss(benchmark::State& state) {
  FilledIndex& index = filled("find", state.range(0));
  const std::vector<std::string> asked = paths(index.records, 10000);
  size_t i = 0;
  CacheCounters counters;
  for (auto _ : state) {
    counters.before();
    const int32_t position = index.cache.find_result(asked[i].c_str());
    counters.after();
    if (position != 0) state.SkipWithError("an absent path was found");
    benchmark::DoNotOptimize(position);
    if (++i == asked.size()) i = 0;
  }
  counters.report(state, index.cache);
}
BENCHMARK(BM_FindResultMiss)->Arg(10000)->Arg(100000);

// As the first run on a new index does for each file: look the path up (a
// miss), then add it. The index grows by kAddsPerRun records per run.
void BM_AddResult(benchmark::State& state) {
  FilledIndex& index = filled("add", state.range(0));
  CacheCounters counters;
  for (auto _ : state) {
    const std::string path = path_of(index.records);
    counters.before();
    if (index.cache.find_result(path.c_str()) != 0 || index.add(index.records) != kZrOk) {
      state.SkipWithError("add_result failed");
    }
    counters.after();
    ++index.records;
  }
  counters.report(state, index.cache);
}
BENCHMARK(BM_AddResult)->Arg(10000)->Arg(100000)->Iterations(kAddsPerRun);

// A new index file: its header and the empty 64007-bucket hash index,
// written back and closed.
void BM_CreateIndex(benchmark::State& state) {
  const std::string file = scratch_directory() + "/new.idx";
  for (auto _ : state) {
    unlink(file.c_str());
    CheckCache cache;
    if (cache.open_cache(file.c_str(), kZrModeUpdate) != kZrOk || cache.write_back() != kZrOk) {
      state.SkipWithError("cannot create an index");
    }
  }
  unlink(file.c_str());
}
BENCHMARK(BM_CreateIndex)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex::bench

// Fuzz target: the index file over arbitrary bytes. The bytes are an index
// file found on disk; the cache opens it for update as the front end does,
// then every path takes two turns of the front end's road (look up, read
// the stored fields, then update the record found or add a new one), the
// file is closed, reopened and every path looked up again. Whatever the
// file holds, the record database must answer with result codes: no crash,
// no internal check, no hang, no leak. And no lookup after the reopening
// may answer a verdict other than the one the turns left for its path:
// what they stored, or what they were answered (which, from a damaged
// file, is a record whose check holds).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "index/verdict_index.h"
#include "judge/midichecker.h"
#include "scratch_file.h"

namespace {

using korvex::CheckCache;
using korvex::CheckResult;

struct Turn {
  const char* path;
  int32_t size;
  int16_t code;
  const char* message;
};

// Clean and broken verdicts, a message longer than the 65 characters kept,
// an empty path (stored nowhere), paths that differ only in letter case
// and a long one.
constexpr Turn kTurns[] = {
    {"SONGS/MELODY.MID", 1234, korvex::kNoVerdict, ""},
    {"SONGS/melody.mid", 99, 10, "missing midi header MThd"},
    {"A.KAR", 0, -10, "11 bytes garbage at end of file"},
    {"D/A.MID/B.TXT", -1, 7,
     "unexpected end of file, and a good deal more text than any verdict carries"},
    {"", 5, 1, "out of memory"},
    {"A/VERY/DEEP/TREE/OF/FOLDERS/THAT/GOES/ON/AND/ON/FOR/QUITE/A/WHILE/UNTIL/IT/FINALLY/"
     "REACHES/THE/FILE/ITSELF/WHICH/IS/CALLED/LAST.MID",
     70000, -1, "invalid note value used"},
};

// A verdict as the turns left it for a path.
struct Verdict {
  int32_t size;
  int16_t code;
  std::string message;
};

// Whether the record answers for a file of `size`, as the front end's
// lookup decides: intact, a verdict korvex gives and the same size; under
// -update, with no message too.
bool answers(const CheckResult& cached, int32_t size, bool update) {
  return cached.intact() && korvex::is_verdict(cached.code(), cached.message()) &&
         cached.size() == size && (!update || cached.message()[0] == '\0');
}

// The front end's turn for one file under -update: a record found is read
// and, unless it answers the file, updated; otherwise a new one is added.
void take_turn(CheckCache& cache, const Turn& turn, std::map<std::string, Verdict>& left) {
  CheckResult cached;
  cached.attach(cache, cache.find_result(turn.path));
  if (cached.position() != 0 && answers(cached, turn.size, true)) {
    left[turn.path] = {cached.size(), cached.code(), cached.message()};
    return;
  }
  const int stored =
      cached.position() == 0
          ? cache.add_result(turn.path, turn.size, turn.code, turn.message)
          : cache.update_result(cached, turn.path, turn.size, turn.code, turn.message);
  if (stored == korvex::kZrOk) {
    left[turn.path] = {turn.size, turn.code, turn.message};
  } else {
    left.erase(turn.path);
  }
}

// `left` is null when the turns' stores could not all be written back: the
// file may then hold older verdicts.
void look_up(CheckCache& cache, const Turn& turn, const std::map<std::string, Verdict>* left) {
  CheckResult cached;
  if (cached.attach(cache, cache.find_result(turn.path)) != korvex::kZrOk) return;
  if (!answers(cached, turn.size, false)) return;
  if (left == nullptr) return;
  const auto verdict = left->find(turn.path);
  if (verdict == left->end() || cached.size() != verdict->second.size ||
      !cached.holds_verdict(verdict->second.code, verdict->second.message.c_str())) {
    std::abort();  // a verdict answered that was never stored for the path
  }
}

// The largest index held whole in memory here. A damaged header may put the
// end of the data hundreds of megabytes out, where the first round appends
// its records; reopened, such a file would be read in whole under the 1 GB
// of a real run, a fuzzing minute's memory many times over. Held whole or a
// few pages at a time, and crossing over as it grows, the file is used
// alike.
constexpr int64_t kHeldWholeLimit = 8 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = korvex_fuzz::write_scratch("index.zr", data, size);
  std::map<std::string, Verdict> left;
  bool written_back = false;
  {
    CheckCache cache;
    cache.set_resident_limit(kHeldWholeLimit);
    if (cache.open_cache(path.c_str(), korvex::kZrModeUpdate) != korvex::kZrOk) return 0;
    for (int round = 0; round < 2; ++round) {
      for (const Turn& turn : kTurns) take_turn(cache, turn, left);
    }
    written_back = cache.write_back() == korvex::kZrOk;
  }
  CheckCache cache;
  cache.set_resident_limit(kHeldWholeLimit);
  if (cache.open_cache(path.c_str(), korvex::kZrModeUpdate) != korvex::kZrOk) return 0;
  for (const Turn& turn : kTurns) look_up(cache, turn, written_back ? &left : nullptr);
  return 0;
}

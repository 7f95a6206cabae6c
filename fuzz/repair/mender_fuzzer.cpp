// Fuzz target: --repair over arbitrary bytes. Whatever the file holds, the
// mender and the proof of its copy end with a copy or a reason, never a
// crash, a hang or a leak; and a copy, mended again, asks for no new copy
// (--repair over the copies writes nothing).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "judge/check_options.h"
#include "judge/judge_stream.h"
#include "repair/edits.h"
#include "repair/repair.h"
#include "scratch_file.h"

namespace {

// Judged, then mended when it has a problem, as the road of a file does
// under --repair.
korvex::RepairOutcome repair_of(std::FILE* stream, int64_t size) {
  korvex::CheckOptions options;
  options.repair = true;
  const korvex::FileJudgement judgement = korvex::judge_stream("fuzz.mid", stream, size, options);
  if (judgement.message.empty()) return {};
  return korvex::mend_stream(stream, judgement.message, judgement.problems);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = korvex_fuzz::write_scratch("mend.mid", data, size);
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return 0;
  const korvex::RepairOutcome repair = repair_of(stream, static_cast<int64_t>(size));
  std::fclose(stream);
  if (repair.state != korvex::RepairOutcome::State::mended) return 0;

  const std::string copy =
      korvex::apply_edits(std::string(reinterpret_cast<const char*>(data), size), repair.edits);
  const std::string copy_path = korvex_fuzz::write_scratch(
      "copy.mid", reinterpret_cast<const uint8_t*>(copy.data()), copy.size());
  std::FILE* again = std::fopen(copy_path.c_str(), "rb");
  if (again == nullptr) return 0;
  const korvex::RepairOutcome second = repair_of(again, static_cast<int64_t>(copy.size()));
  std::fclose(again);
  if (second.state == korvex::RepairOutcome::State::mended) {
    std::abort();  // a proved copy that asks to be mended again
  }
  return 0;
}

#include "checker_road.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "judge/fact_checker.h"
#include "judge/fingerprint_checker.h"
#include "judge/judge_stream.h"
#include "judge/midichecker.h"
#include "judge/problem.h"
#include "ranking_reader.h"
#include "run/check_pipeline.h"
#include "run/run.h"
#include "scratch_file.h"
#include "verdict_invariants.h"

namespace korvex_fuzz {

namespace {

using plenkor::MidiReader;

// The checker's own word (genericcontrol), none at all, and each bit that
// sends a family of events to another operation.
constexpr uint16_t kOptionWords[] = {
    0,
    MidiReader::genericcontrol,
    MidiReader::skipevents,
    MidiReader::rawsystem,
    MidiReader::genericmeta,
    MidiReader::genericsysex,
};

// A memory block may hold at most 65535 bytes.
constexpr size_t kMaxBlock = 65535;

// Named like a MIDI file, so that the front end reads it even without a
// header.
constexpr char kMidiName[] = "input.mid";
constexpr char kIndexName[] = "index.zr";

int kept_stderr = -1;
int null_output = -1;

// The fuzzer's one run, whose index stays open from input to input.
korvex::Run& fuzz_run() {
  static korvex::Run run;
  return run;
}

// The road prints a progress line on standard error for every file.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    dup2(null_output, STDERR_FILENO);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    dup2(kept_stderr, STDERR_FILENO);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
};

std::string describe(const char* reader, const char* window, uint16_t options) {
  char text[96];
  std::snprintf(text, sizeof text, "%s through the %s window, options %04X", reader, window,
                options);
  return text;
}

void read_through_checker(const std::string& path, uint16_t options) {
  korvex::MidiChecker checker(path.c_str());
  checker.setoptions(options);
  checker.recordproblems();
  checker.readmidi();
  // Every problem met can be told with its location.
  const korvex::ProblemList problems = checker.takeproblems();
  for (const korvex::Problem& problem : problems.listed()) {
    if (korvex::problem_line(problem).empty()) std::abort();
  }
  expect_sound_verdict(checker.code(), checker.message(),
                       describe("MidiChecker", "1024-byte", options).c_str());
}

// The checker of --facts, which takes every channel message: its verdict
// is the plain checker's, or one of the content problems where that is
// clean or ranks below them, and its facts stay within their bounds.
void read_through_fact_checker(const std::string& path) {
  korvex::MidiChecker plain(path.c_str());
  plain.readmidi();
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return;
  {
    korvex::FactChecker checker(path.c_str(), stream);
    checker.readmidi();
    expect_sound_verdict(checker.code(), checker.message(), "FactChecker");
    const bool content = checker.code() == korvex::rank_of(plenkor::ProblemKind::stucknotes) ||
                         checker.code() == korvex::rank_of(plenkor::ProblemKind::unstrucknotes);
    if (checker.code() != plain.code() && !(content && plain.code() < checker.code())) {
      std::fprintf(stderr, "korvex-fuzz: --facts changed the verdict %d to %d\n", plain.code(),
                   checker.code());
      std::abort();
    }
    const std::optional<korvex::FileFacts> facts = checker.facts();
    if (facts && (facts->drum_notes > facts->notes || facts->highest > 127)) std::abort();
  }
  std::fclose(stream);
}

// The checker of --duplicates gives the plain checker's verdict, always,
// and the fingerprint that FingerprintedFactChecker feeds with --facts
// --duplicates.
void read_through_fingerprint_checker(const std::string& path) {
  korvex::MidiChecker plain(path.c_str());
  plain.readmidi();
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return;
  {
    korvex::FingerprintChecker checker(path.c_str(), stream);
    checker.readmidi();
    if (checker.code() != plain.code()) {
      std::fprintf(stderr, "korvex-fuzz: --duplicates changed the verdict %d to %d\n", plain.code(),
                   checker.code());
      std::abort();
    }
    std::rewind(stream);
    korvex::NoteFingerprint notes;
    korvex::FingerprintedFactChecker facts(path.c_str(), stream, notes);
    facts.readmidi();
    const std::optional<korvex::FileFacts> read = facts.facts();
    if (read && !read->complete) notes.incomplete();
    if (notes.finish() != checker.fingerprint()) {
      std::fprintf(stderr, "korvex-fuzz: the two fingerprints of --duplicates differ\n");
      std::abort();
    }
  }
  std::fclose(stream);
}

void read_whole_file(const std::string& path, uint16_t options) {
  RankingReader reader(path.c_str(), plenkor::kReadWhole, options);
  reader.readmidi();
  expect_sound_verdict(reader.code(), reader.message(),
                       describe("RankingReader", "whole-file", options).c_str());
}

void read_block(const uint8_t* data, size_t size, uint16_t options) {
  // A block of exactly the input's size, so that any read past it is caught.
  std::vector<uint8_t> block(data, data + std::min(size, kMaxBlock));
  RankingReader reader(block.data(), static_cast<int32_t>(block.size()), options);
  reader.readmidi();
  expect_sound_verdict(reader.code(), reader.message(),
                       describe("RankingReader", "memory-block", options).c_str());
}

void expect_stored_verdict(const std::string& path, const char* where) {
  korvex::CheckResult stored;
  korvex::CheckCache& index = fuzz_run().index;
  if (stored.attach(index, index.find_result(path.c_str())) != 0) {
    std::fprintf(stderr, "korvex-fuzz: %s stored no verdict\n", where);
    std::abort();
  }
  expect_sound_verdict(stored.code(), stored.message(), where);
}

// One file down the road korvex runs: the pipeline with one job, the file
// listed in its directory, under `options`.
void run_the_road(const std::string& path, const korvex::RunOptions& options) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    std::perror("korvex-fuzz: cannot open the scratch directory");
    std::abort();
  }
  QuietStderr quiet;
  korvex::Run& run = fuzz_run();
  run.options = options;
  korvex::CheckPipeline pipeline(run, 1);
  pipeline.directory(slash == std::string::npos ? "" : path.substr(0, slash + 1), directory,
                     korvex::FileSelection{});
  pipeline.file(path.substr(slash + 1), true);
  pipeline.finish();
  close(directory);
}

// The front end's road three times: read in full (unless the verdict of an
// earlier input of the same size and no problem stands), read again in
// quick mode under -update unless the stored verdict is clean, and answered
// from the index.
void walk_the_road(const std::string& path) {
  run_the_road(path, korvex::RunOptions{});
  expect_stored_verdict(path, "the road");
  run_the_road(path, korvex::RunOptions{.quick = true, .update = true});
  expect_stored_verdict(path, "the road under -quick -update");
  run_the_road(path, korvex::RunOptions{});
}

}  // namespace

void prepare_checker_road() {
  kept_stderr = dup(STDERR_FILENO);
  null_output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (kept_stderr < 0 || null_output < 0) {
    std::perror("korvex-fuzz: cannot set the output aside");
    std::abort();
  }
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(kept_stderr)));
  std::fflush(stdout);
  dup2(null_output, STDOUT_FILENO);
  const std::string index = scratch_path(kIndexName);
  if (fuzz_run().index.open_cache(index.c_str(), korvex::kZrModeUpdate) != 0) {
    std::fprintf(stderr, "korvex-fuzz: cannot open the index %s\n", index.c_str());
    std::abort();
  }
}

void check_road(const uint8_t* data, size_t size) {
  const std::string path = write_scratch(kMidiName, data, size);
  for (uint16_t options : kOptionWords) {
    read_through_checker(path, options);
    read_block(data, size, options);
  }
  // The whole-file window serves the same decoder: once is enough.
  read_whole_file(path, MidiReader::genericcontrol);
  read_through_fact_checker(path);
  read_through_fingerprint_checker(path);
  walk_the_road(path);
}

}  // namespace korvex_fuzz

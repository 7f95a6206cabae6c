#include "judge/judge_stream.h"

#include <cstdio>
#include <new>
#include <string>

#include "judge/fact_checker.h"
#include "judge/fingerprint_checker.h"
#include "judge/midichecker.h"
#include "judge/trailing_data.h"
#include "plenkor/chunk_rules.h"

namespace korvex {

namespace {

constexpr const char* kTooLargeMessage = "file too large to check";
constexpr const char* kOutOfMemory = "out of memory";

// Files named like MIDI files are read even without a header. The path
// itself is never changed: it is the cache key and the name of later files.
bool named_like_midi(const char* path) {
  std::string upper(path);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* ending : {".MID", ".KAR", ".RMI"}) {
    if (upper.find(ending) != std::string::npos) return true;
  }
  return false;
}

void check_trailing_data(CheckerCore& checker) {
  const int32_t length = checker.midilength();
  const int32_t garbage = garbage_start(checker, checker.midipos());
  if (length > garbage) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld bytes garbage at end of file",
                  static_cast<long>(length - garbage));
    checker.report(plenkor::ProblemKind::garbage, text);
  }
}

}  // namespace

namespace {

// Judges with `checker`, a MidiChecker or, for --facts, a FactChecker.
FileJudgement judge_with(CheckerCore& checker, const char* path, int64_t size,
                         const CheckOptions& options) {
  FileJudgement judgement;
  if (size < 0) size = checker.midilength();
  const bool is_midi =
      (size >= plenkor::chunk::kHeaderEnd && checker.readheader()) || named_like_midi(path);
  if (!is_midi) return judgement;

  if (options.quick) checker.framingonly();
  if (options.strict) checker.strictrules();
  if (options.all || options.repair) checker.recordproblems();
  if (checker.readmidi()) check_trailing_data(checker);
  judgement.outcome = FileJudgement::Outcome::judged;
  judgement.size = size;
  judgement.code = checker.code();
  judgement.message = checker.message();
  judgement.problems = checker.takeproblems();
  return judgement;
}

FileJudgement judge_open_stream(const char* path, std::FILE* stream, int64_t size,
                                const CheckOptions& options) {
  if (!options.facts && !options.duplicates) {
    MidiChecker checker(path, stream);
    return judge_with(checker, path, size, options);
  }
  if (!options.facts) {
    FingerprintChecker checker(path, stream);
    FileJudgement judgement = judge_with(checker, path, size, options);
    if (judgement.outcome == FileJudgement::Outcome::judged)
      judgement.fingerprint = checker.fingerprint();
    return judgement;
  }
  if (!options.duplicates) {
    FactChecker checker(path, stream);
    FileJudgement judgement = judge_with(checker, path, size, options);
    if (judgement.outcome == FileJudgement::Outcome::judged) judgement.facts = checker.facts();
    return judgement;
  }
  NoteFingerprint notes;
  FingerprintedFactChecker checker(path, stream, notes);
  FileJudgement judgement = judge_with(checker, path, size, options);
  if (judgement.outcome != FileJudgement::Outcome::judged) return judgement;
  judgement.facts = checker.facts();
  // The facts tell where the reading stopped, as the fingerprint's own
  // checker finds it.
  if (judgement.facts && !judgement.facts->complete) notes.incomplete();
  judgement.fingerprint = notes.finish();
  return judgement;
}

}  // namespace

// Memory that runs out while a file is read is that file's verdict, as a
// window that cannot be had is; the run goes on.
FileJudgement judge_stream(const char* path, std::FILE* stream, int64_t size,
                           const CheckOptions& options) {
  try {
    return judge_open_stream(path, stream, size, options);
  } catch (const std::bad_alloc&) {
    return out_of_memory_judgement(size);
  }
}

namespace {

// The verdict of a file of `size` bytes that was not read whole.
FileJudgement unread_judgement(int64_t size, plenkor::ProblemKind kind, const char* message) {
  FileJudgement judgement;
  judgement.outcome = FileJudgement::Outcome::judged;
  judgement.size = size;
  judgement.code = rank_of(kind);
  judgement.message = message;
  return judgement;
}

}  // namespace

FileJudgement out_of_memory_judgement(int64_t size) {
  FileJudgement judgement = unread_judgement(size, plenkor::ProblemKind::outofmemory, kOutOfMemory);
  judgement.out_of_memory = true;
  return judgement;
}

FileJudgement too_large_judgement(int64_t size) {
  return unread_judgement(size, plenkor::ProblemKind::filetoolarge, kTooLargeMessage);
}

FileJudgement unreadable_judgement(int error_number) {
  FileJudgement judgement;
  judgement.outcome = FileJudgement::Outcome::unreadable;
  judgement.open_error = error_number;
  return judgement;
}

}  // namespace korvex

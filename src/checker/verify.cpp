/*
 * Takes one file from its path and size to a reported and stored verdict. look_up asks the cache
 * first; when it cannot answer, judge_file opens and reads the file, and conclude_file writes a
 * mended copy if there is one, reports the verdict and then stores it. The judging functions hand
 * their findings back as a plain FileJudgement and leave the cache and the report alone. `path` is
 * the cache key and the name shown, while the file is opened through its FileLocation.
 */
#include "checker/verify.h"

#include <cstdio>
#include <new>
#include <string>

#include "checker/checkcache.h"
#include "checker/console.h"
#include "checker/midichecker.h"
#include "checker/output.h"
#include "checker/platform/readstream.h"
#include "checker/repair_copies.h"
#include "checker/report.h"
#include "checker/trailing_data.h"
#include "plenkor/chunk_rules.h"

namespace korvex {

namespace {

constexpr const char* kTooLargeMessage = "file too large to check";
constexpr const char* kOutOfMemory = "out of memory";

// Files named like MIDI files are read even without a header. The path
// itself is never changed: it is the cache key and the name of later files.
bool named_like_midi(const char* path) {
  std::string upper(path);
  // Only a to z are raised, whatever the locale, so ".Mid" matches and other bytes stay as they
  // are.
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* ending : {".MID", ".KAR", ".RMI"}) {
    if (upper.find(ending) != std::string::npos) return true;
  }
  return false;
}

// Call it only after readmidi() has succeeded, since the search starts from where the reading
// stopped. With a length of 1000 and garbage from 990 on, 10 bytes are reported.
void check_trailing_data(MidiChecker& checker) {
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

FileJudgement judge_open_stream(const char* path, std::FILE* stream, int64_t size,
                                const CheckOptions& options) {
  FileJudgement judgement;
  MidiChecker checker(path, stream);
  // A negative size means none was given. It is measured before the header test below, which
  // compares it with the end of the header.
  if (size < 0) size = checker.midilength();
  // readheader() runs only when the file is long enough to hold a header. A file that fails this
  // test can still go on by its name; otherwise the judgement stays at its default outcome.
  const bool is_midi =
      (size >= plenkor::chunk::kHeaderEnd && checker.readheader()) || named_like_midi(path);
  if (!is_midi) return judgement;

  // The checker's modes must be set before readmidi(). Problems are recorded for --repair as well
  // as for --all, because mend_stream works from the list.
  if (options.quick) checker.framingonly();
  if (options.strict) checker.strictrules();
  if (options.all || options.repair) checker.recordproblems();
  if (checker.readmidi()) check_trailing_data(checker);
  judgement.outcome = FileJudgement::Outcome::judged;
  judgement.size = size;
  judgement.code = checker.code();
  judgement.message = checker.message();
  judgement.problems = checker.takeproblems();
  // An empty message means a sound file, which has nothing to mend. Mending reads the same stream
  // again, so it must still be open here.
  if (options.repair && !judgement.message.empty()) {
    judgement.repair = mend_stream(stream, judgement.message, judgement.problems);
  }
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
    // Unwinding has destroyed the checker by now, so this short verdict is built after its
    // destructor has run.
    FileJudgement judgement;
    judgement.outcome = FileJudgement::Outcome::judged;
    judgement.size = size;
    judgement.code = rank_of(plenkor::ProblemKind::outofmemory);
    judgement.message = kOutOfMemory;
    if (options.repair) judgement.repair = refused_repair(kOutOfMemory);
    return judgement;
  }
}

FileJudgement too_large_judgement(int64_t size, const CheckOptions& options) {
  FileJudgement judgement;
  judgement.outcome = FileJudgement::Outcome::judged;
  judgement.size = size;
  judgement.code = rank_of(plenkor::ProblemKind::filetoolarge);
  judgement.message = kTooLargeMessage;
  if (options.repair)
    judgement.repair = refused_repair(std::string(kTooLargeMessage) + ": not mended");
  return judgement;
}

// `error_number` is the errno of the failed open, or kNotRegularFile.
FileJudgement unreadable_judgement(int error_number) {
  FileJudgement judgement;
  judgement.outcome = FileJudgement::Outcome::unreadable;
  judgement.open_error = error_number;
  return judgement;
}

FileJudgement judge_file(const char* path, int64_t size, const CheckOptions& options,
                         FileLocation location) {
  // The size test comes first, so a file too large to check is judged without being opened.
  if (too_large_to_check(size)) return too_large_judgement(size, options);
  int error = 0;
  const ReadStream stream = open_read_stream(location.directory, location.name, error);
  if (stream == nullptr) return unreadable_judgement(error);
  return judge_stream(path, stream.get(), size, options);
}

CacheAnswer look_up(const char* path, int64_t size, const CheckOptions& options) {
  CacheAnswer answer;
  if (too_large_to_check(size)) return answer;
  CheckResult cached(check_cache.rules());
  cached.attach(check_cache, check_cache.find_result(path));
  // The position is kept even when the record cannot answer, so that conclude_file updates that
  // record instead of adding a second one for the path.
  answer.position = cached.position();
  // A stored verdict has no problem list: --all reads such files again, and
  // --repair, to mend them.
  const bool reread = options.update || options.all || options.repair;
  // The position is tested before the record's fields are read. A file stored at 5000 bytes and
  // now 5200 long is judged again; so is one whose record update_result left at kNoSize.
  if (answer.position != 0 && cached.intact() && cached.size() == size &&
      is_verdict(cached.code(), cached.message()) && (!reread || cached.message()[0] == '\0')) {
    answer.answers = true;
    answer.code = cached.code();
    answer.message = cached.message();
  }
  return answer;
}

void check_file(const char* path, int64_t size, const CheckOptions& options,
                FileLocation location) {
  const CacheAnswer cached = look_up(path, size, options);
  if (cached.answers) {
    report_answer(path, size, cached, options);
    return;
  }
  print_progress(path);
  conclude_file(path, cached.position, judge_file(path, size, options, location), options,
                location);
}

void report_answer(const char* path, int64_t size, const CacheAnswer& answer,
                   const CheckOptions& options) {
  // The cache holds no problem list, hence the null.
  report_verdict({path, size, answer.code, answer.message.c_str(), true, nullptr}, options);
}

void conclude_file(const char* path, int32_t cached_position, const FileJudgement& judgement,
                   const CheckOptions& options, FileLocation location) {
  if (judgement.outcome == FileJudgement::Outcome::unreadable) {
    report_unreadable(path, judgement.open_error, options);
    return;
  }
  if (judgement.outcome == FileJudgement::Outcome::not_midi) return;

  const char* message = judgement.message.c_str();
  // A copy, because write_copy changes the state to written or refused while the judgement is
  // const. It must run before the report, which shows that final state.
  RepairOutcome repair = judgement.repair;
  if (repair.state == RepairOutcome::State::mended) {
    const char* long_name = long_path_name(path);
    repair_target.write_copy(long_name != nullptr ? long_name : path, location.directory,
                             location.name, repair);
  }
  report_verdict(
      {path, judgement.size, judgement.code, message, false, &judgement.problems, &repair},
      options);
  // The verdict is reported before it is stored, and a failed flush_findings() keeps it out of the
  // cache. Files too large to check are not stored either, and look_up does not search for them.
  if (too_large_to_check(judgement.size) || !check_cache.is_open() || !flush_findings()) return;
  const auto size = static_cast<int32_t>(judgement.size);
  if (cached_position != 0) {
    CheckResult cached(check_cache.rules());
    cached.attach(check_cache, cached_position);
    check_cache.update_result(cached, path, size, judgement.code, message);
  } else {
    check_cache.add_result(path, size, judgement.code, message);
  }
}

}  // namespace korvex

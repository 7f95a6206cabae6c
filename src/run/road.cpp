#include "run/road.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "platform/readstream.h"

namespace korvex {

namespace {

// The repair of a judged file with a problem, made on the stream it was
// judged from. A file not read whole is not mended: the reason is its
// verdict.
RepairOutcome mend_judged(std::FILE* stream, const FileJudgement& judgement) {
  if (judgement.out_of_memory) return refused_repair(judgement.message);
  return mend_stream(stream, judgement.message, judgement.problems);
}

// The same for a file held in memory.
RepairOutcome mend_held(const FileLocation& location, const FileJudgement& judgement) {
  if (judgement.out_of_memory) return refused_repair(judgement.message);
  return mend_bytes(location.bytes, location.size, judgement.message, judgement.problems);
}

}  // namespace

CacheAnswer find_answer(CheckCache& index, const char* path, const CheckOptions& options) {
  CacheAnswer answer;
  const int32_t position = index.find_result(path);
  CheckCache::StoredVerdict stored;
  const BlockLook look = index.view_result(position, stored);
  CheckResult cached(index.rules());
  if (look == BlockLook::elsewhere) {  // not held in memory: read through a record
    cached.attach(index, position);
    answer.position = cached.position();
    stored.intact = answer.position != 0 && cached.intact();
    if (stored.intact) stored = {true, cached.size(), cached.code(), cached.message()};
  } else if (look == BlockLook::found) {
    answer.position = position;
  }
  // A stored verdict has no problem list: --all reads such files again, and
  // --repair, to mend them. Nor has it facts or fingerprints: --facts and
  // --duplicates read every file again.
  const bool reread = options.update || options.all || options.repair;
  if (!options.facts && !options.duplicates && answer.position != 0 && stored.intact &&
      stored.size >= 0 && is_verdict(stored.code, stored.message) &&
      (!reread || stored.message[0] == '\0')) {
    answer.size = stored.size;
    answer.code = stored.code;
    answer.message = stored.message;
  }
  return answer;
}

CacheAnswer look_up(CheckCache& index, const char* path, int64_t size,
                    const CheckOptions& options) {
  if (too_large_to_check(size)) return {};
  CacheAnswer answer = find_answer(index, path, options);
  answer.answers = answer.stands_for(size);
  return answer;
}

// Memory that runs out while a file is mended is that file's verdict, as
// it is while the file is judged; the run goes on.
FileWork work_on_file(const char* path, int64_t size, const CheckOptions& options,
                      FileLocation location) {
  FileWork work;
  if (too_large_to_check(size)) {
    work.judgement = too_large_judgement(size);
    if (options.repair) work.repair = refused_repair(work.judgement.message + ": not mended");
    return work;
  }
  int error = 0;
  MemorySource held(location.bytes, location.size);
  const ReadStream stream = location.bytes != nullptr
                                ? open_source_stream(held)
                                : open_read_stream(location.directory, location.name, error);
  if (stream == nullptr) {
    work.judgement = unreadable_judgement(location.bytes != nullptr ? errno : error);
    return work;
  }
  work.judgement = judge_stream(path, stream.get(), size, options);
  if (!options.repair || work.judgement.message.empty()) return work;
  try {
    work.repair = location.bytes != nullptr ? mend_held(location, work.judgement)
                                            : mend_judged(stream.get(), work.judgement);
  } catch (const std::bad_alloc&) {
    work.judgement = out_of_memory_judgement(size);
    work.repair = refused_repair(work.judgement.message);
  }
  return work;
}

void report_answer(Run& run, const char* path, int64_t size, const CacheAnswer& answer,
                   const CheckOptions& options) {
  run.report.report_verdict({path, size, answer.code, answer.message.c_str(), true, nullptr},
                            options);
}

void conclude_file(Run& run, const char* path, int32_t cached_position, const FileWork& work,
                   const CheckOptions& options, FileLocation location) {
  const FileJudgement& judgement = work.judgement;
  if (judgement.outcome == FileJudgement::Outcome::unreadable) {
    run.report.report_unreadable(path, judgement.open_error, options);
    return;
  }
  if (judgement.outcome == FileJudgement::Outcome::not_midi) return;

  const char* message = judgement.message.c_str();
  RepairOutcome repair = work.repair;
  if (repair.state == RepairOutcome::State::mended) {
    const char* long_name = long_path_name(path);
    const char* copy_path = long_name != nullptr ? long_name : path;
    if (location.bytes != nullptr) {
      run.repair.write_copy_of_bytes(copy_path, location.bytes, location.size, repair);
    } else {
      run.repair.write_copy(copy_path, location.directory, location.name, repair);
    }
  }
  run.report.report_verdict(
      {path, judgement.size, judgement.code, message, false, &judgement.problems, &repair,
       judgement.facts ? &*judgement.facts : nullptr,
       judgement.fingerprint ? &*judgement.fingerprint : nullptr},
      options);
  if (too_large_to_check(judgement.size) || !run.index.is_open() || !run.output.flush()) return;
  const auto size = static_cast<int32_t>(judgement.size);
  if (cached_position != 0) {
    CheckResult cached(run.index.rules());
    cached.attach(run.index, cached_position);
    run.index.update_result(cached, path, size, judgement.code, message);
  } else {
    run.index.add_result(path, size, judgement.code, message);
  }
}

}  // namespace korvex

/*
 * Mends a damaged file and proves the result before accepting it. Both entry points, for an open
 * file and for bytes in memory, end in mend_open_bytes: a Mender turns the bytes into edits, a
 * MendedCopy presents the original through those edits, and the checker reads that copy like a
 * file. The outcome becomes mended only when disproof finds nothing against that judgement;
 * otherwise it is a refusal with its reason. Both readings share one stream, which must stay open
 * and seekable until the proof ends.
 */
#include "repair/repair.h"

#include <cerrno>
#include <new>
#include <set>
#include <utility>

#include "judge/judge_stream.h"
#include "judge/midichecker.h"
#include "platform/readstream.h"
#include "repair/mender.h"

namespace korvex {

namespace {

constexpr const char* kCannotReadAgain = "the file cannot be read again";
constexpr const char* kOutOfMemory = "out of memory";

// The copy of the original open as `stream`, read through its edits.
class MendedCopy final : public StreamSource {
 public:
  MendedCopy(std::FILE* stream, const EditList& edits, int64_t size)
      : reader_(copy_pieces(edits, size), [stream](int64_t from, char* out, size_t length) {
          // Each read seeks first, because the Mender left the position elsewhere and cuts make
          // the pieces jump. A short read counts as failure.
          return fseeko(stream, static_cast<off_t>(from), SEEK_SET) == 0 &&
                 std::fread(out, 1, length, stream) == length;
        }) {}

  int64_t size() const override { return reader_.size(); }
  int64_t read(int64_t at, char* out, size_t length) override {
    return reader_.read(at, out, length);
  }

 private:
  CopyReader reader_;
};

// The copy judged as korvex judges a file, every problem listed.
FileJudgement judge_copy(MendedCopy& copy) {
  const ReadStream stream = open_source_stream(copy);
  if (stream == nullptr) return unreadable_judgement(errno);
  CheckOptions proof;
  proof.all = true;  // every problem, to know which the copy still has
  return judge_stream("", stream.get(), copy.size(), proof);
}

// Why the proof rejects the copy, or "" when it holds.
std::string disproof(const FileJudgement& proof, const EditList& edits,
                     const ProblemList& original) {
  if (proof.outcome != FileJudgement::Outcome::judged) return "the mended copy cannot be read";
  std::set<int16_t> mended;
  for (const Edit& edit : edits) {
    // An edit of kind none names no problem, so it gives the proof no code to look for.
    if (edit.kind != plenkor::ProblemKind::none) {
      mended.insert(rank_of(edit.kind));
    }
  }
  std::set<int16_t> had;
  for (const Problem& problem : original.listed()) had.insert(problem.code);
  // An error rejects the copy whatever its code, a warning only when its code is in one of the
  // sets. With mended {7} and had {5}, a warning 7 "still" exists, 5 "cannot be mended", and 9
  // passes.
  for (const Problem& problem : proof.problems.listed()) {
    if (problem.is_error) return "the mended copy still has: " + problem.message;
    if (mended.count(problem.code) != 0) return "the mended copy still has: " + problem.message;
    if (had.count(problem.code) != 0) return problem.message + " cannot be mended";
  }
  return "";
}

// Mends the `original.size` bytes open as `stream`.
RepairOutcome mend_open_bytes(std::FILE* stream, const MendedFile& original,
                              const std::string& message, const ProblemList& problems) {
  RepairOutcome outcome;
  {
    // The edits are copied out because the mender's own list ends with this block.
    Mender mender(stream);
    if (!mender.mend()) return refused_repair(mender.refusal());
    if (mender.edits().empty()) return refused_repair(message + " cannot be mended");
    outcome.edits = mender.edits();
  }
  const int64_t size = original.size;
  // The sign is tested first: a negative size cast to size_t would become huge and let edits seem
  // to fit.
  if (size < 0 || !edits_fit(outcome.edits, static_cast<size_t>(size))) {
    return refused_repair("its chunk lengths lead to no framing that edits can mend");
  }
  MendedCopy copy(stream, outcome.edits, size);
  const std::string why = disproof(judge_copy(copy), outcome.edits, problems);
  if (!why.empty()) return refused_repair(why);
  outcome.state = RepairOutcome::State::mended;
  outcome.original = original;
  return outcome;
}

RepairOutcome mend_open_file(std::FILE* stream, const std::string& message,
                             const ProblemList& problems) {
  struct stat status;
  // Taken before the mending reads anything, so unchanged() later compares against the file as it
  // was before that reading.
  if (fstat(fileno(stream), &status) != 0) return refused_repair(kCannotReadAgain);
  return mend_open_bytes(stream, MendedFile::of(status), message, problems);
}

RepairOutcome mend_held_bytes(const char* bytes, size_t size, const std::string& message,
                              const ProblemList& problems) {
  // Declared before the stream that reads from it, so it is destroyed after it.
  MemorySource source(bytes, size);
  const ReadStream stream = open_source_stream(source);
  if (stream == nullptr) return refused_repair(kCannotReadAgain);
  MendedFile original;
  original.size = static_cast<int64_t>(size);
  return mend_open_bytes(stream.get(), original, message, problems);
}

}  // namespace

MendedFile MendedFile::of(const struct stat& status) {
  MendedFile file;
  file.device = status.st_dev;
  file.inode = status.st_ino;
  file.size = status.st_size;
  file.modified = status.st_mtime;
  file.changed = status.st_ctime;
  return file;
}

bool MendedFile::unchanged(const struct stat& status) const {
  // Identity alone would accept a file rewritten in place. The status time makes even a change of
  // permissions count.
  return is(status) && status.st_size == size && status.st_mtime == modified &&
         status.st_ctime == changed;
}

RepairOutcome refused_repair(std::string reason) {
  RepairOutcome outcome;
  outcome.state = RepairOutcome::State::refused;
  outcome.reason = std::move(reason);
  return outcome;
}

RepairOutcome mend_stream(std::FILE* stream, const std::string& message,
                          const ProblemList& problems) {
  try {
    return mend_open_file(stream, message, problems);
  } catch (const std::bad_alloc&) {
    return refused_repair(kOutOfMemory);
  }
}

RepairOutcome mend_bytes(const char* bytes, size_t size, const std::string& message,
                         const ProblemList& problems) {
  try {
    return mend_held_bytes(bytes, size, message, problems);
  } catch (const std::bad_alloc&) {
    return refused_repair(kOutOfMemory);
  }
}

}  // namespace korvex

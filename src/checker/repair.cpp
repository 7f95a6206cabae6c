/*
 * Mends one file in memory and proves the result by checking it again. mend_stream gets edits from
 * a Mender, reads the whole original, applies the edits and has judge_copy judge the copy;
 * disproof then weighs that judgement against the original problems. Each step that fails ends in
 * a refused outcome with its reason, so a copy leaves here only after the proof.
 */
#include "checker/repair.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include "checker/mender.h"
#include "checker/midichecker.h"
#include "checker/platform/readstream.h"
#include "checker/verify.h"

namespace korvex {

namespace {

// The whole file; false when it cannot be read.
bool read_whole(std::FILE* stream, std::string& bytes) {
  // Seeking to the end gives the size, and seeking back is needed because the read starts at the
  // current position. A file that has shrunk in between gives a short read, hence false.
  if (fseeko(stream, 0, SEEK_END) != 0) return false;
  const off_t size = ftello(stream);
  if (size < 0 || fseeko(stream, 0, SEEK_SET) != 0) return false;
  bytes.resize(static_cast<size_t>(size));
  return std::fread(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

// The copy judged as korvex judges a file, every problem listed.
FileJudgement judge_copy(std::string& copy) {
  const ReadStream stream(fmemopen(copy.data(), copy.size(), "rb"));
  if (stream == nullptr) return unreadable_judgement(errno);
  CheckOptions proof;
  proof.all = true;  // every problem, to know which the copy still has
  return judge_stream("", stream.get(), static_cast<int64_t>(copy.size()), proof);
}

// Why the proof rejects the copy, or "" when it holds.
std::string disproof(const FileJudgement& proof, const EditList& edits,
                     const ProblemList& original) {
  if (proof.outcome != FileJudgement::Outcome::judged) return "the mended copy cannot be read";
  // The codes the edits claim to mend; an edit of kind none stands for no code and adds nothing.
  std::set<int16_t> mended;
  for (const Edit& edit : edits) {
    if (edit.kind != plenkor::ProblemKind::none) {
      mended.insert(rank_of(plenkor::iserror(edit.kind), edit.kind));
    }
  }
  std::set<int16_t> had;
  for (const Problem& problem : original.listed()) had.insert(problem.code);
  for (const Problem& problem : proof.problems.listed()) {
    // An error rejects the copy whatever its code. A warning does so only when its code is in one
    // of the two sets, so a warning of a kind new to the file is let through.
    if (problem.is_error) return "the mended copy still has: " + problem.message;
    if (mended.count(problem.code) != 0) return "the mended copy still has: " + problem.message;
    if (had.count(problem.code) != 0) return problem.message + " cannot be mended";
  }
  return "";
}

}  // namespace

RepairOutcome refused_repair(std::string reason) {
  RepairOutcome outcome;
  outcome.state = RepairOutcome::State::refused;
  outcome.reason = std::move(reason);
  return outcome;
}

RepairOutcome mend_stream(std::FILE* stream, const std::string& message,
                          const ProblemList& problems) {
  struct stat status;
  // Taken from the open stream and not from a path, so device and inode are those of the very file
  // being mended.
  if (fstat(fileno(stream), &status) != 0) return refused_repair("the file cannot be read again");
  RepairOutcome outcome;
  {
    Mender mender(stream);
    if (!mender.mend()) return refused_repair(mender.refusal());
    if (mender.edits().empty()) return refused_repair(message + " cannot be mended");
    outcome.edits = mender.edits();
  }
  std::string original;
  if (!read_whole(stream, original)) return refused_repair("the file cannot be read again");
  if (!edits_fit(outcome.edits, original.size())) {
    return refused_repair("its chunk lengths lead to no framing that edits can mend");
  }
  outcome.copy = apply_edits(original, outcome.edits);
  const std::string why = disproof(judge_copy(outcome.copy), outcome.edits, problems);
  if (!why.empty()) return refused_repair(why);
  // Set only here: every earlier return builds a fresh refused outcome, so no half-filled one gets
  // out.
  outcome.state = RepairOutcome::State::mended;
  outcome.device = status.st_dev;
  outcome.inode = status.st_ino;
  return outcome;
}

}  // namespace korvex

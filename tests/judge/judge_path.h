// A file judged by its path, as the road of a file judges what it opened.
#ifndef KORVEX_TESTS_JUDGE_JUDGE_PATH_H
#define KORVEX_TESTS_JUDGE_JUDGE_PATH_H

#include <cstdio>
#include <string>

#include "judge/judge_stream.h"

namespace korvex {

inline FileJudgement judge_path(const std::string& path, const CheckOptions& options) {
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return unreadable_judgement(0);
  FileJudgement judgement = judge_stream(path.c_str(), stream, -1, options);
  std::fclose(stream);
  return judgement;
}

}  // namespace korvex

#endif  // KORVEX_TESTS_JUDGE_JUDGE_PATH_H

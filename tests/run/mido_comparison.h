// The end-to-end tests that hold korvex against mido, a strict reader
// nobody here wrote, over the shared corpus: korvex's --json run there, read
// by a Python script that loads the same files with mido.
#ifndef KORVEX_TESTS_RUN_MIDO_COMPARISON_H
#define KORVEX_TESTS_RUN_MIDO_COMPARISON_H

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run/e2e_support.h"

namespace korvex_e2e {

struct MidoComparison {
  // Why the comparison could not be made, if it was not.
  std::optional<std::string> skipped;
  // The script's run: status 0 where every file agrees.
  RunResult compared;
};

// Runs korvex with `options` over the shared corpus, then `script` (its
// arguments `script_arguments`, in a scratch folder) on korvex's output.
inline MidoComparison compare_with_mido(std::vector<std::string> options, const std::string& script,
                                        const std::string& script_arguments) {
  if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0) {
    return {"python3-mido is not installed (tools/setup installs it)", {}};
  }
  if (!std::filesystem::is_directory(KORVEX_SHARED_CORPUS)) {
    return {"the shared corpus is not there", {}};
  }
  TempDir dir;
  options.push_back(KORVEX_SHARED_CORPUS);
  dir.write("read.json", korvex(dir, options).out);
  const std::string command =
      "/usr/bin/python3 -B " + script + " " + script_arguments + " < read.json";
  return {std::nullopt, test_support::run_program("/bin/sh", {"-c", command}, dir.path())};
}

}  // namespace korvex_e2e

#endif  // KORVEX_TESTS_RUN_MIDO_COMPARISON_H

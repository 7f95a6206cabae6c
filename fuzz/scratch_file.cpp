/*
 * Each write asks for a path, which asks for the directory, a function-local static created on the
 * first call.
 */
#include "scratch_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace korvex_fuzz {

namespace {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvex-fuzz-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the pattern becomes the real name.
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("korvex-fuzz: cannot make a scratch directory");
      std::abort();
    }
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const ScratchDirectory& directory() {
  static const ScratchDirectory scratch;
  return scratch;
}

}  // namespace

std::string scratch_path(const char* name) { return directory().path() + "/" + name; }

std::string write_scratch(const char* name, const uint8_t* data, size_t size) {
  std::string path = scratch_path(name);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // fwrite returns 0 for a zero size, so empty input is let through without it.
  const bool written = file != nullptr && (size == 0 || std::fwrite(data, size, 1, file) == 1);
  // Testing fclose before written closes the file even after a failed write and catches a failed
  // flush.
  if (file == nullptr || std::fclose(file) != 0 || !written) {
    std::perror("korvex-fuzz: cannot write a scratch file");
    std::abort();
  }
  return path;
}

}  // namespace korvex_fuzz

// Scratch files for the record database tests: a temporary directory per
// test, whole-file reads and writes, and a builder for index files made
// byte by byte (header, data blocks, free extents).
#ifndef KORVEX_TESTS_ZRDB_TEST_FILES_H
#define KORVEX_TESTS_ZRDB_TEST_FILES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "util/endian.h"

namespace korvex::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline int32_t le32_at(const Bytes& bytes, size_t offset) {
  return static_cast<int32_t>(load_le32(bytes.data() + offset));
}

inline uint16_t le16_at(const Bytes& bytes, size_t offset) {
  return load_le16(bytes.data() + offset);
}

// A test fixture owning a fresh directory, removed with everything in it.
// A death test's child runs the test again in a process of its own that
// dies before TearDown, so while the test runs the directory is also the
// temporary folder: the child's directory is made inside it, and goes with
// it.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zrdb-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const char* outer = std::getenv("TMPDIR");
    if (outer != nullptr) outer_tmpdir_ = outer;
    had_tmpdir_ = outer != nullptr;
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_) {
      setenv("TMPDIR", outer_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::filesystem::remove_all(dir_);
  }

  std::string path(const std::string& name) const {
    return (std::filesystem::path(dir_) / name).string();
  }

 private:
  std::string dir_;
  std::string outer_tmpdir_;
  bool had_tmpdir_ = false;
};

// Builds an index file image: the 19-byte header followed by extents in the
// order they are added. end_of_data follows the image unless set.
class IndexImage {
 public:
  IndexImage() : bytes_{'Z', 'R', 'F', 'I', 'L', 'E', 0} {
    bytes_.resize(19);
    set_field(11, 0);
    set_field(15, 0);
  }

  // A data block; answers its position.
  int32_t block(uint8_t type, const Bytes& payload) {
    const auto position = static_cast<int32_t>(bytes_.size());
    bytes_.push_back(type);
    append16(static_cast<uint16_t>(payload.size()));
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    return position;
  }

  // A free extent of `size` bytes (at least 8) linking to `next`.
  int32_t free_extent(int32_t size, int32_t next) {
    const auto position = static_cast<int32_t>(bytes_.size());
    append32(size);
    append32(next);
    bytes_.resize(bytes_.size() + size - 8, 0xDD);
    return position;
  }

  // Overwrites four bytes of what was built so far.
  IndexImage& patch32(int32_t offset, int32_t value) {
    return set_field(static_cast<size_t>(offset), value);
  }
  IndexImage& free_head(int32_t position) { return set_field(11, position); }
  IndexImage& root(int32_t position) { return set_field(15, position); }
  IndexImage& end_of_data(int32_t position) {
    end_of_data_ = position;
    return *this;
  }

  Bytes bytes() const {
    Bytes image = bytes_;
    store_le32(image.data() + 7,
               static_cast<uint32_t>(end_of_data_.value_or(static_cast<int32_t>(image.size()))));
    return image;
  }

 private:
  IndexImage& set_field(size_t offset, int32_t value) {
    store_le32(bytes_.data() + offset, static_cast<uint32_t>(value));
    return *this;
  }
  void append16(uint16_t value) {
    uint8_t raw[2];
    store_le16(raw, value);
    bytes_.insert(bytes_.end(), raw, raw + 2);
  }
  void append32(int32_t value) {
    uint8_t raw[4];
    store_le32(raw, static_cast<uint32_t>(value));
    bytes_.insert(bytes_.end(), raw, raw + 4);
  }

  Bytes bytes_;
  std::optional<int32_t> end_of_data_;
};

// Payload helpers for the database's own records.
inline Bytes le32_bytes(std::initializer_list<int32_t> values) {
  Bytes out;
  for (int32_t v : values) {
    uint8_t raw[4];
    store_le32(raw, static_cast<uint32_t>(v));
    out.insert(out.end(), raw, raw + 4);
  }
  return out;
}

// A page payload: used, link, next, then the entries.
inline Bytes page_payload(uint16_t used, int32_t link, int32_t next,
                          const std::vector<int32_t>& entries) {
  Bytes out(2);
  store_le16(out.data(), used);
  Bytes fields = le32_bytes({link, next});
  out.insert(out.end(), fields.begin(), fields.end());
  for (int32_t e : entries) {
    Bytes entry = le32_bytes({e});
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

// A list payload: count, first_page, page_slots, leaf_slots.
inline Bytes list_payload(int32_t count, int32_t first_page, uint16_t page_slots,
                          uint16_t leaf_slots) {
  Bytes out = le32_bytes({count, first_page});
  uint8_t raw[4];
  store_le16(raw, page_slots);
  store_le16(raw + 2, leaf_slots);
  out.insert(out.end(), raw, raw + 4);
  return out;
}

}  // namespace korvex::testing

#endif  // KORVEX_TESTS_ZRDB_TEST_FILES_H

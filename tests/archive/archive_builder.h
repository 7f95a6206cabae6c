// Builds archives in tests with libarchive's writer, so that every fixture
// says in code what it holds: ArchiveBuilder(ARCHIVE_FORMAT_TAR_USTAR)
// .filter(ARCHIVE_FILTER_GZIP).add("a.mid", bytes).bytes() is a tar.gz of
// one member. Damage is then done to the bytes by the test itself.
#ifndef KORVEX_TESTS_ARCHIVE_ARCHIVE_BUILDER_H
#define KORVEX_TESTS_ARCHIVE_ARCHIVE_BUILDER_H

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class ArchiveBuilder {
 public:
  explicit ArchiveBuilder(int format) : format_(format) {}

  ArchiveBuilder& filter(int filter) {
    filter_ = filter;
    return *this;
  }
  // A writer option, as archive_write_set_options takes it ("zip:encryption=zipcrypt").
  ArchiveBuilder& option(std::string text) {
    options_ = std::move(text);
    return *this;
  }
  // A member stored as of `modified` (seconds since 1970).
  ArchiveBuilder& add(std::string name, std::string data, int type = AE_IFREG,
                      int64_t modified = 1700000000) {
    members_.push_back({std::move(name), std::move(data), type, modified});
    return *this;
  }

  // The archive's bytes; empty when the writer refused something.
  std::string bytes() const {
    std::string out;
    struct archive* writer = archive_write_new();
    archive_write_set_format(writer, format_);
    archive_write_add_filter(writer, filter_);
    if (!options_.empty() && archive_write_set_options(writer, options_.c_str()) != ARCHIVE_OK) {
      archive_write_free(writer);
      return {};
    }
    archive_write_set_passphrase(writer, "secret");
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open(writer, &out, nullptr, append, nullptr);
    for (const Member& member : members_) {
      struct archive_entry* entry = archive_entry_new();
      archive_entry_set_pathname(entry, member.name.c_str());
      archive_entry_set_filetype(entry, static_cast<unsigned>(member.type));
      archive_entry_set_perm(entry, 0644);
      archive_entry_set_mtime(entry, member.modified, 0);
      if (member.type == AE_IFLNK) archive_entry_set_symlink(entry, "elsewhere.mid");
      archive_entry_set_size(
          entry, member.type == AE_IFREG ? static_cast<la_int64_t>(member.data.size()) : 0);
      archive_write_header(writer, entry);
      if (member.type == AE_IFREG)
        archive_write_data(writer, member.data.data(), member.data.size());
      archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
  }

 private:
  struct Member {
    std::string name;
    std::string data;
    int type;
    int64_t modified;
  };
  static la_ssize_t append(struct archive*, void* out, const void* data, size_t length) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), length);
    return static_cast<la_ssize_t>(length);
  }

  int format_;
  int filter_ = ARCHIVE_FILTER_NONE;
  std::string options_;
  std::vector<Member> members_;
};

}  // namespace test_support

#endif  // KORVEX_TESTS_ARCHIVE_ARCHIVE_BUILDER_H

#include "checker/checkcache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "util/endian.h"

namespace korvex {

namespace {

// The smallest extent a CheckResult can occupy: an empty path.
constexpr int32_t kSmallestResultExtent = kZrBlockHeaderSize + CheckResult::kPathOffset + 1;
// Buckets longer than this are checked against what the file can hold.
constexpr int32_t kPlausibleBucket = 64;

bool ends_within(const char* text, size_t room) { return std::memchr(text, '\0', room) != nullptr; }

}  // namespace

CheckCache check_cache;

CheckResult::~CheckResult() = default;

uint8_t CheckResult::type() const { return kCheckResultType; }

uint16_t CheckResult::length() const { return 0; }

int CheckResult::create_result(AllocFile& file, const char* path, int32_t size, int16_t code,
                               const char* message) {
  if (path == nullptr) return kZrWriteFailed;
  const size_t payload = std::strlen(path) + kPathOffset + 1;
  if (payload > UINT16_MAX) return kZrWriteFailed;
  const int32_t position = new_block(file, type(), static_cast<uint16_t>(payload));
  if (position == 0) return kZrWriteFailed;
  const int attached = attach(file, position);
  if (attached != kZrOk) return attached;
  return set_fields(path, size, code, message);
}

int CheckResult::set_fields(const char* path, int32_t size, int16_t code, const char* message) {
  if (path == nullptr || position() == 0) return kZrWriteFailed;
  DataBuffer& data = payload();
  data.set_string(kPathOffset, path);
  data.set_long(0, size);
  data.set_short(4, static_cast<uint16_t>(code));
  char text[kMessageArea];
  data.set_string(kMessageOffset, stored_message(message, text));
  return kZrOk;
}

const char* CheckResult::stored_message(const char* message, char (&text)[kMessageArea]) {
  std::snprintf(text, sizeof text, "%s", message == nullptr ? "" : message);
  return text;
}

bool CheckResult::holds_verdict(int16_t code, const char* message) const {
  char text[kMessageArea];
  return this->code() == code && std::strcmp(this->message(), stored_message(message, text)) == 0;
}

int32_t CheckResult::size() const { return payload().get_long(0); }

int16_t CheckResult::code() const { return static_cast<int16_t>(payload().get_short(4)); }

const char* CheckResult::message() const { return payload().get_string(kMessageOffset); }

const char* CheckResult::path() const { return payload().get_string(kPathOffset); }

bool CheckResult::well_formed() const {
  const DataBuffer* data = buffer();
  if (data == nullptr || data->length() <= kPathOffset) return false;
  return ends_within(data->get_string(kMessageOffset), kMessageArea) &&
         ends_within(data->get_string(kPathOffset), data->length() - kPathOffset);
}

CheckCache::CheckCache() = default;

CheckCache::~CheckCache() {
  close();
  index_.detach();
}

int CheckCache::open(const char* name, int16_t mode) {
  // A second run on the same index would corrupt it: the first one keeps it.
  if (mode == kZrModeUpdate && !lock_.acquire(name)) return kZrCannotOpen;
  const int opened = AllocFile::open(name, mode);
  if (opened != kZrOk || mode == kZrModeClosed) return opened;
  const int32_t root = read_root();
  if (root != 0) return index_.attach(*this, root);
  const int created = index_.create(*this, kCheckCacheBuckets);
  if (created != kZrOk) return created;
  return write_root(index_.position());
}

int32_t CheckCache::find_result(const char* path) {
  if (path == nullptr) return 0;
  return scan_bucket(path, index_.bucket_of(path));
}

// The first record of the bucket, in insertion order, whose stored path is
// this one byte for byte. Elements that cannot be read are skipped.
int32_t CheckCache::scan_bucket(const char* path, int32_t bucket) {
  ListRecord list;
  if (bucket == 0 || list.attach(*this, bucket) != kZrOk) return 0;
  int32_t count = list.count();
  // A damaged count must not make a lookup run for ever: no bucket holds
  // more records than the file has room for. The header's end of data may
  // be damaged as well, or lie past the end of a file cut short, so the
  // file's own length bounds the room too.
  if (count > kPlausibleBucket) {
    const int32_t room = std::min(read_end_of_data(), length()) / kSmallestResultExtent;
    if (count > room) count = room;
  }
  const size_t key_size = std::strlen(path) + 1;
  int32_t found = 0;
  list.visit(count, [&](int32_t position) {
    if (position == 0 || !may_hold_path(position, path, key_size)) return false;
    CheckResult candidate;
    if (candidate.attach(*this, position) != kZrOk) return false;
    if (!candidate.well_formed() || std::strcmp(candidate.path(), path) != 0) return false;
    found = position;
    return true;
  });
  return found;
}

// A look at a candidate's path without loading the record into the buffer
// cache: in a bucket shared by many paths, most candidates are someone
// else's, and loading each would push the index pages out. A record the
// cache holds is looked at there, since its latest bytes may not have been
// written back yet; false only when the record cannot be this path's.
bool CheckCache::may_hold_path(int32_t position, const char* path, size_t key_size) {
  if (const DataBuffer* cached = cached_buffer(position)) {
    return cached->type() == kCheckResultType &&
           cached->length() >= CheckResult::kPathOffset + key_size &&
           std::memcmp(cached->get_string(CheckResult::kPathOffset), path, key_size) == 0;
  }
  uint8_t header[kZrBlockHeaderSize];
  if (seek(position) != kZrOk || read(header, sizeof header) != kZrOk) return false;
  const uint16_t payload = load_le16(header + 1);
  if (header[0] != kCheckResultType || payload < CheckResult::kPathOffset + key_size) return false;
  char stored[256];
  for (size_t done = 0; done < key_size; done += sizeof stored) {
    const auto chunk = static_cast<uint16_t>(std::min(sizeof stored, key_size - done));
    if (seek(static_cast<int32_t>(position + kZrBlockHeaderSize + CheckResult::kPathOffset +
                                  done)) != kZrOk ||
        read(stored, chunk) != kZrOk || std::memcmp(stored, path + done, chunk) != 0) {
      return false;
    }
  }
  return true;
}

int CheckCache::add_result(const char* path, int32_t size, int16_t code, const char* message) {
  if (path == nullptr || path[0] == '\0') return kZrOk;
  CheckResult result;
  const int created = result.create_result(*this, path, size, code, message);
  if (created != kZrOk) return noted(created);
  const int inserted = index_.insert(result.path(), result.position());
  if (inserted != kZrOk) {
    result.remove();
    return noted(inserted);
  }
  return kZrOk;
}

// Write failures of an open index are remembered for write_back(); without
// an index every store fails, and that is no failure of the run.
int CheckCache::noted(int result) {
  const bool write_failed = result == kZrWriteFailed || result == kZrSeekFailed;
  if (write_failed && is_open() && write_failure_ == kZrOk) write_failure_ = result;
  return result;
}

int CheckCache::write_back() {
  const int flushed = flush_all();
  const int closed = close();
  if (write_failure_ != kZrOk) return write_failure_;
  return flushed != kZrOk ? flushed : closed;
}

int CheckCache::update_result(CheckResult& result, const char* path, int32_t size, int16_t code,
                              const char* message) {
  if (path == nullptr || result.position() == 0) return kZrWriteFailed;
  // The record is changed in place, and a crash may leave any part of the
  // change unwritten: a new size beside the old verdict would be taken for
  // the file's verdict. So a new verdict first reaches the file under a size
  // that no walked file has, and only then is the size set.
  if (!result.holds_verdict(code, message)) {
    result.set_fields(path, CheckResult::kNoSize, code, message);
    noted(result.write());
    noted(write_through(result.position(), kZrBlockHeaderSize + result.payload().length()));
  }
  return result.set_fields(path, size, code, message);
}

}  // namespace korvex

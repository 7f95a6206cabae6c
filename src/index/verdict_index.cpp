#include "index/verdict_index.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/crc32c.h"
#include "util/endian.h"

namespace korvex {

namespace {

// The smallest extent a CheckResult can occupy: an empty path.
constexpr int32_t kSmallestResultExtent = kZrBlockHeaderSize + CheckResult::kPathOffset + 1;
// Buckets longer than this are checked against what the file can hold.
constexpr int32_t kPlausibleBucket = 64;

bool ends_within(const char* text, size_t room) { return std::memchr(text, '\0', room) != nullptr; }

bool fits_record(const char* path) {
  return strnlen(path, CheckResult::kLongestPath + 1) <= CheckResult::kLongestPath;
}

}  // namespace

CheckResult::~CheckResult() = default;

uint8_t CheckResult::type() const { return kCheckResultType; }

uint16_t CheckResult::length() const { return 0; }

int CheckResult::create_result(AllocFile& file, const char* path, int32_t size, int16_t code,
                               const char* message) {
  if (path == nullptr || std::strlen(path) > kLongestPath) return kZrWriteFailed;
  const size_t payload = std::strlen(path) + kPathOffset + 1;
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
  const char* stored = data.set_string(kMessageOffset, stored_message(message, text));
  const uint32_t check = check_of(stored_bytes(data), std::strlen(stored), std::strlen(path));
  data.set_long(kCheckOffset, static_cast<int32_t>(check));
  return kZrOk;
}

const uint8_t* CheckResult::stored_bytes(const DataBuffer& data) {
  return reinterpret_cast<const uint8_t*>(data.get_string(0));
}

// Over the stored bytes, so that what is checked is exactly what a lookup
// reads back: the size, the code and the message are one run of them.
uint32_t CheckResult::check_of(const uint8_t* payload, size_t message_length,
                               size_t path_length) const {
  const uint8_t mark = rules_.mark();
  uint32_t crc = crc32c_extend(0, payload, kMessageOffset + message_length + 1);
  crc = crc32c_extend(crc, payload + kPathOffset, path_length + 1);
  return crc32c_mask(crc32c_extend(crc, &mark, 1));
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
  return data != nullptr && well_formed(BlockView{data->type(), data->length(), data->bytes()});
}

bool CheckResult::well_formed(const BlockView& block) {
  if (block.payload == nullptr || block.length <= kPathOffset) return false;
  const auto* bytes = reinterpret_cast<const char*>(block.payload);
  return ends_within(bytes + kMessageOffset, kMessageArea) &&
         ends_within(bytes + kPathOffset, block.length - kPathOffset);
}

bool CheckResult::intact() const {
  const DataBuffer* data = buffer();
  return data != nullptr && intact(BlockView{data->type(), data->length(), data->bytes()});
}

bool CheckResult::intact(const BlockView& block) const {
  if (block.payload == nullptr || block.length <= kPathOffset) return false;
  const uint8_t* bytes = block.payload;
  const auto* message_end =
      static_cast<const uint8_t*>(std::memchr(bytes + kMessageOffset, '\0', kMessageArea));
  const auto* path_end = static_cast<const uint8_t*>(
      std::memchr(bytes + kPathOffset, '\0', block.length - kPathOffset));
  if (message_end == nullptr || path_end == nullptr) return false;
  return load_le32(bytes + kCheckOffset) ==
         check_of(bytes, static_cast<size_t>(message_end - (bytes + kMessageOffset)),
                  static_cast<size_t>(path_end - (bytes + kPathOffset)));
}

CheckCache::CheckCache() = default;

CheckCache::~CheckCache() {
  close();
  index_.detach();
}

namespace {

constexpr const char* kForeignFile = "not an index file";
constexpr const char* kLockedFile = "in use by another run";
constexpr const char* kIrregularFile = "not a regular file";

}  // namespace

int CheckCache::open(const char* name, int16_t mode) {
  prints_.clear();
  failure_reason_.clear();
  // A file opened before leaves its blocks cached: they must not stand for
  // this one's.
  index_.detach();
  evict_until(UINT32_MAX);
  // A second run on the same index would corrupt it: the first one keeps it.
  if (mode == kZrModeUpdate) {
    switch (lock_.acquire(name)) {
      case FileLock::Outcome::locked: break;
      case FileLock::Outcome::failed: return failed(kZrCannotOpen, nullptr);
      case FileLock::Outcome::held: return failed(kZrCannotOpen, kLockedFile);
      case FileLock::Outcome::not_regular: return failed(kZrCannotOpen, kIrregularFile);
    }
  }
  const int opened = AllocFile::open(name, mode);
  if (opened != kZrOk) return failed(opened, opened == kZrCannotOpen ? nullptr : kForeignFile);
  if (mode == kZrModeClosed) return opened;
  const int32_t root = read_root();
  if (root != 0) return failed(index_.attach(*this, root), kForeignFile);
  const int created = index_.create(*this, kCheckCacheBuckets);
  if (created != kZrOk) return failed(created, nullptr);
  return failed(write_root(index_.position()), nullptr);
}

// Notes why `result`, when it is a failure, came about: `reason`, or else
// the system's report of errno.
int CheckCache::failed(int result, const char* reason) {
  if (result != kZrOk && failure_reason_.empty()) {
    failure_reason_ = reason != nullptr ? reason : std::strerror(errno != 0 ? errno : EIO);
  }
  return result;
}

int32_t CheckCache::find_result(const char* path) {
  if (path == nullptr) return 0;
  const int32_t bucket = bucket_number(path);
  if (bucket < 0) return 0;
  int32_t found = 0;
  return scan_in_place(path, bucket, found) ? found : scan_bucket(path, bucket);
}

BlockLook CheckCache::view_result(int32_t position, StoredVerdict& stored) const {
  stored = {};
  BlockView block;
  const BlockLook look = view_block(position, block);
  if (look != BlockLook::found) return look;
  if (block.type != kCheckResultType) return BlockLook::missing;
  stored.intact = CheckResult(rules_).intact(block);
  if (stored.intact) {
    stored.size = static_cast<int32_t>(load_le32(block.payload));
    stored.code = static_cast<int16_t>(load_le16(block.payload + 4));
    stored.message = reinterpret_cast<const char*>(block.payload + CheckResult::kMessageOffset);
  }
  return BlockLook::found;
}

// The bucket of the path as the index reckons it; -1 for none (an empty
// path, one no record can hold, no index).
int32_t CheckCache::bucket_number(const char* path) {
  const int32_t buckets = index_.count();
  if (path[0] == '\0' || buckets == 0 || !fits_record(path)) return -1;
  return static_cast<int32_t>(HashIndex::key_hash(path) % static_cast<uint32_t>(buckets));
}

// A damaged count must not make a lookup run for ever: no bucket holds
// more records than the file has room for. The header's end of data may be
// damaged as well, or lie past the end of a file cut short, so the file's
// own length bounds the room too.
int32_t CheckCache::plausible_count(int32_t count) {
  if (count <= kPlausibleBucket) return count;
  const int32_t room = std::min(read_end_of_data(), length()) / kSmallestResultExtent;
  return std::min(count, room);
}

// The first record of the bucket, in insertion order, whose stored path is
// this one byte for byte. Elements that cannot be read are skipped. Only
// the records whose print agrees with the path's are looked at.
int32_t CheckCache::scan_bucket(const char* path, int32_t bucket) {
  ListRecord list;
  const int32_t list_position = index_.get(bucket);
  if (list_position == 0 || list.attach(*this, list_position) != kZrOk) return 0;
  const int32_t count = plausible_count(list.count());
  const size_t key_size = std::strlen(path) + 1;
  const uint8_t* prints = prints_.find(bucket, count);
  if (prints == nullptr) prints = learn_prints(list, bucket, count);
  int32_t found = 0;
  if (prints == nullptr) {  // no memory for them: every record is looked at
    list.visit(count, [&](int32_t position) {
      if (holds_path(position, path, key_size)) found = position;
      return found != 0;
    });
    return found;
  }
  const uint8_t print = PathPrints::print_of(path, key_size - 1);
  for (const uint8_t* at = prints; at < prints + count; ++at) {
    at = static_cast<const uint8_t*>(std::memchr(at, print, prints + count - at));
    if (at == nullptr) break;
    const int32_t position = list.get(static_cast<int32_t>(at - prints));
    if (holds_path(position, path, key_size)) return position;
  }
  return 0;
}

// scan_bucket over the blocks in place, read exactly as it reads them:
// false when one of them is not held in memory as one piece, and then the
// records must be asked (no print is left half learnt).
bool CheckCache::scan_in_place(const char* path, int32_t bucket, int32_t& found) {
  found = 0;
  ListView buckets;
  int32_t list_position = 0;
  if (buckets.bind(*this, index_.position(), kHashIndexType) != BlockLook::found ||
      buckets.get(bucket, list_position) != BlockLook::found) {
    return false;
  }
  ListView list;
  const BlockLook bound = list_position == 0 ? BlockLook::missing : list.bind(*this, list_position);
  if (bound != BlockLook::found) return bound == BlockLook::missing;
  const int32_t count = plausible_count(list.count());
  const size_t key_size = std::strlen(path) + 1;
  const uint8_t* prints = prints_.find(bucket, count);
  if (prints == nullptr && !learn_in_place(list, bucket, count, prints)) return false;
  if (prints == nullptr) {  // no memory for them: every record is looked at
    BlockLook look = BlockLook::missing;
    const BlockLook walked = list.visit_indexed(count, [&](int32_t, int32_t position) {
      look = holds_path_in_place(position, path, key_size);
      if (look == BlockLook::found) found = position;
      return look != BlockLook::missing;
    });
    if (walked == BlockLook::elsewhere || look == BlockLook::elsewhere) found = 0;
    return walked != BlockLook::elsewhere && look != BlockLook::elsewhere;
  }
  const uint8_t print = PathPrints::print_of(path, key_size - 1);
  for (const uint8_t* at = prints; at < prints + count; ++at) {
    at = static_cast<const uint8_t*>(std::memchr(at, print, prints + count - at));
    if (at == nullptr) break;
    int32_t position = 0;
    if (list.get(static_cast<int32_t>(at - prints), position) != BlockLook::found) return false;
    const BlockLook look = holds_path_in_place(position, path, key_size);
    if (look == BlockLook::elsewhere) return false;
    if (look == BlockLook::found) {
      found = position;
      return true;
    }
  }
  return true;
}

// learn_prints in place: false when a record lies elsewhere, and the
// bucket's prints are then forgotten again; `prints` null when no memory
// is left for them.
bool CheckCache::learn_in_place(const ListView& list, int32_t bucket, int32_t count,
                                const uint8_t*& prints) {
  uint8_t* learnt = prints_.learn(bucket, index_.count(), count);
  prints = learnt;
  if (learnt == nullptr) return true;
  bool held = true;
  const BlockLook walked = list.visit_indexed(count, [&](int32_t i, int32_t position) {
    held = print_in_place(position, learnt[i]);
    return !held;
  });
  if (held && walked != BlockLook::elsewhere) return true;
  prints_.forget(bucket);
  prints = nullptr;
  return false;
}

// stored_print in place: false when the record's bytes are not held in
// memory as one piece.
bool CheckCache::print_in_place(int32_t position, uint8_t& print) {
  if (position <= 0 || cached_buffer(position) != nullptr) {
    print = stored_print(position);  // reads nothing from the file
    return true;
  }
  PathPrints::Digest digest;
  print = digest.print();
  prints_.describe_up_to(int64_t{position} + kZrBlockHeaderSize);
  const uint8_t* header = view(position, kZrBlockHeaderSize);
  if (header == nullptr) return int64_t{position} + kZrBlockHeaderSize > length();
  const uint16_t payload = load_le16(header + 1);
  prints_.describe_up_to(int64_t{position} + kZrBlockHeaderSize + payload);
  if (header[0] != kCheckResultType || payload <= CheckResult::kPathOffset) return true;
  // What the file holds of the path area: stored_print reads it in pieces
  // of 256 bytes and stops at the first that runs past the end.
  const int64_t start = int64_t{position} + kZrBlockHeaderSize + CheckResult::kPathOffset;
  const int64_t room = std::min<int64_t>(payload - CheckResult::kPathOffset, length() - start);
  if (room <= 0) return true;
  const auto* stored =
      reinterpret_cast<const char*>(view(static_cast<int32_t>(start), static_cast<uint16_t>(room)));
  if (stored == nullptr) return false;
  constexpr int64_t kPiece = 256;
  for (int64_t done = 0; done < payload - CheckResult::kPathOffset;) {
    const int64_t chunk = std::min<int64_t>(kPiece, payload - CheckResult::kPathOffset - done);
    if (done + chunk > room) break;
    const size_t text = strnlen(stored + done, static_cast<size_t>(chunk));
    digest.add(stored + done, text);
    if (text < static_cast<size_t>(chunk)) break;
    done += chunk;
  }
  print = digest.print();
  return true;
}

// holds_path in place: found when the record is this path's, missing when
// it is not.
BlockLook CheckCache::holds_path_in_place(int32_t position, const char* path, size_t key_size) {
  if (position == 0) return BlockLook::missing;
  const BlockLook may = may_hold_in_place(position, path, key_size);
  if (may != BlockLook::found) return may;
  BlockView block;
  const BlockLook look = view_block(position, block);
  if (look != BlockLook::found) return look;
  const bool holds =
      block.type == kCheckResultType && CheckResult::well_formed(block) &&
      std::strcmp(reinterpret_cast<const char*>(block.payload) + CheckResult::kPathOffset, path) ==
          0;
  return holds ? BlockLook::found : BlockLook::missing;
}

// may_hold_path in place.
BlockLook CheckCache::may_hold_in_place(int32_t position, const char* path, size_t key_size) {
  if (cached_buffer(position) != nullptr) {  // read from the buffer, not the file
    return may_hold_path(position, path, key_size) ? BlockLook::found : BlockLook::missing;
  }
  const uint8_t* header = view(position, kZrBlockHeaderSize);
  if (header == nullptr) {
    return int64_t{position} + kZrBlockHeaderSize > length() ? BlockLook::missing
                                                             : BlockLook::elsewhere;
  }
  const uint16_t payload = load_le16(header + 1);
  if (header[0] != kCheckResultType || payload < CheckResult::kPathOffset + key_size) {
    return BlockLook::missing;
  }
  const int64_t start = int64_t{position} + kZrBlockHeaderSize + CheckResult::kPathOffset;
  if (start + static_cast<int64_t>(key_size) > length()) return BlockLook::missing;
  const uint8_t* stored = view(static_cast<int32_t>(start), static_cast<uint16_t>(key_size));
  if (stored == nullptr) return BlockLook::elsewhere;
  return std::memcmp(stored, path, key_size) == 0 ? BlockLook::found : BlockLook::missing;
}

// The prints of the bucket's first `count` elements, read from their
// records; null when no memory is left for them.
const uint8_t* CheckCache::learn_prints(const ListRecord& list, int32_t bucket, int32_t count) {
  uint8_t* prints = prints_.learn(bucket, index_.count(), count);
  if (prints == nullptr) return nullptr;
  list.visit_indexed(count, [&](int32_t i, int32_t position) {
    prints[i] = stored_print(position);
    return false;
  });
  return prints;
}

// The print of the path stored at `position`, read as may_hold_path reads
// it: from the cached buffer when there is one, else from the file. What
// holds no path gets any print, since its record never matches.
uint8_t CheckCache::stored_print(int32_t position) {
  PathPrints::Digest digest;
  if (position <= 0) return digest.print();
  if (const DataBuffer* cached = cached_buffer(position)) {
    prints_.describe_up_to(int64_t{position} + kZrBlockHeaderSize + cached->length());
    if (cached->type() != kCheckResultType || cached->length() <= CheckResult::kPathOffset) {
      return digest.print();
    }
    const char* stored = cached->get_string(CheckResult::kPathOffset);
    digest.add(stored, strnlen(stored, cached->length() - CheckResult::kPathOffset));
    return digest.print();
  }
  prints_.describe_up_to(int64_t{position} + kZrBlockHeaderSize);
  uint8_t header[kZrBlockHeaderSize];
  if (seek(position) != kZrOk || read(header, sizeof header) != kZrOk) return digest.print();
  const uint16_t payload = load_le16(header + 1);
  prints_.describe_up_to(int64_t{position} + kZrBlockHeaderSize + payload);
  if (header[0] != kCheckResultType || payload <= CheckResult::kPathOffset ||
      seek(position + kZrBlockHeaderSize + CheckResult::kPathOffset) != kZrOk) {
    return digest.print();
  }
  char stored[256];
  for (size_t done = CheckResult::kPathOffset; done < payload;) {
    const auto chunk = static_cast<uint16_t>(std::min(sizeof stored, size_t{payload} - done));
    if (read(stored, chunk) != kZrOk) break;
    const size_t text = strnlen(stored, chunk);
    digest.add(stored, text);
    if (text < chunk) break;
    done += chunk;
  }
  return digest.print();
}

// Whether the record at `position` is this path's.
bool CheckCache::holds_path(int32_t position, const char* path, size_t key_size) {
  if (position == 0 || !may_hold_path(position, path, key_size)) return false;
  CheckResult candidate;
  if (candidate.attach(*this, position) != kZrOk) return false;
  return candidate.well_formed() && std::strcmp(candidate.path(), path) == 0;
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
  if (path == nullptr || path[0] == '\0' || !fits_record(path)) return kZrOk;
  // New blocks are carved at the end of the data; one taken from the free
  // list, or carved where the end of data lies below a record described,
  // may cover what a print describes.
  if (read_free_head() != 0 || read_end_of_data() < prints_.described_end()) prints_.clear();
  const int32_t bucket = bucket_number(path);
  CheckResult result(rules_);
  const int created = result.create_result(*this, path, size, code, message);
  if (created != kZrOk) return noted(created);
  const int inserted = index_.insert(result.path(), result.position());
  if (inserted != kZrOk) {
    prints_.forget(bucket);
    result.remove();
    return noted(inserted);
  }
  prints_.append(bucket, PathPrints::print_of(path, std::strlen(path)));
  prints_.describe_up_to(int64_t{result.position()} + kZrBlockHeaderSize +
                         result.payload().length());
  return kZrOk;
}

// Write failures of an open index are remembered for write_back(); without
// an index every store fails, and that is no failure of the run.
int CheckCache::noted(int result) {
  const bool write_failed = result == kZrWriteFailed || result == kZrSeekFailed;
  if (write_failed && is_open() && write_failure_ == kZrOk)
    write_failure_ = failed(result, nullptr);
  return result;
}

int CheckCache::write_back() {
  errno = 0;
  const int flushed = failed(flush_all(), nullptr);
  const int closed = failed(close(), nullptr);
  lock_.release();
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

// MidiFileWindow: one buffer over one file or memory block.
//
// Read mode refills the buffer from the stream whenever a request is not
// wholly inside it, always starting at the requested position. Write mode
// collects one contiguous dirty region and writes it back when a request
// falls outside it, on flush() and on close().
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdlib>

#include "plenkor/plenkor.h"

namespace plenkor {

namespace {

constexpr int64_t kMaxPosition = INT32_MAX;

// The length of an open stream; a file of 2 GiB or more is served as if it
// were 2^31 - 1 bytes long, so no position or length ever wraps negative. A
// regular file is measured by its status, without moving it: the window
// reads it at the positions it asks for, wherever the stream stands. Any
// other stream is measured by seeking its end, and rewound.
int32_t measurestream(std::FILE* file) {
  off_t end = -1;
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
    end = info.st_size;
  } else if (fseeko(file, 0, SEEK_END) == 0) {
    end = ftello(file);
    fseeko(file, 0, SEEK_SET);
  }
  if (end < 0) return 0;
  return end > kMaxPosition ? INT32_MAX : static_cast<int32_t>(end);
}

}  // namespace

MidiFileWindow::MidiFileWindow(const char* name, std::FILE* stream, uint8_t mode) {
  MidiFileWindow::open(name, stream, mode);
}

MidiFileWindow::MidiFileWindow(uint8_t* block, int32_t size, bool owned) {
  buffer_ = block;
  filelength_ = (block == nullptr || size < 0) ? 0 : size;
  bufsize_ = static_cast<uint16_t>(filelength_);
  windowlen_ = bufsize_;
  readable_ = block == nullptr ? 0 : windowlen_;
  ownbuffer_ = owned ? 1 : 0;
}

MidiFileWindow::~MidiFileWindow() { MidiFileWindow::close(); }

bool MidiFileWindow::open(const char* name, std::FILE* stream, uint8_t mode) {
  ownbuffer_ = 1;
  filename_ = name;
  buffer_ = nullptr;
  bufsize_ = 0;
  windowlen_ = 0;
  readable_ = 0;
  windowpos_ = 0;
  writing_ = 0;

  if (stream != nullptr) {
    file_ = stream;
    ownfile_ = 0;
  } else {
    ownfile_ = 1;
    if (name == nullptr) {
      file_ = nullptr;
    } else if (mode == kWrite) {
      file_ = std::fopen(name, "wb");
      writing_ = 1;
    } else {
      file_ = std::fopen(name, "rb");
      // The read-ahead buffers the stream; a second buffer below it would
      // only copy every byte once more.
      if (file_ != nullptr) std::setvbuf(file_, nullptr, _IONBF, 0);
    }
  }

  filelength_ = (file_ == nullptr || mode == kWrite) ? 0 : measurestream(file_);

  if (mode == kReadWhole && filelength_ >= 1 && filelength_ <= kMaxWholeFile) {
    bufsize_ = static_cast<uint16_t>(filelength_);
    buffer_ = static_cast<uint8_t*>(std::malloc(bufsize_));
    if (buffer_ != nullptr) fetch(0, bufsize_);
  }
  if (file_ != nullptr && buffer_ == nullptr) {
    bufsize_ = kWindowSize;
    buffer_ = static_cast<uint8_t*>(std::malloc(bufsize_));
    if (buffer_ != nullptr && !writing_) ahead_.allocate();
  }
  if (buffer_ == nullptr) {
    bufsize_ = sizeof smallbuf_;
    buffer_ = smallbuf_;
    ownbuffer_ = 0;
  }
  return file_ != nullptr;
}

void MidiFileWindow::close() {
  flush();
  if (file_ != nullptr && ownfile_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (buffer_ != nullptr) {
    if (ownbuffer_) std::free(buffer_);
    buffer_ = nullptr;
  }
  readable_ = 0;
  ahead_.release();
}

void MidiFileWindow::error(const char* text) { std::fprintf(stderr, "error: %s\n", text); }

void MidiFileWindow::warning(const char* text) { std::fprintf(stderr, "warning: %s\n", text); }

bool MidiFileWindow::hasdata() const {
  return file_ != nullptr || (buffer_ != nullptr && buffer_ != smallbuf_);
}

uint16_t MidiFileWindow::fillsize(int32_t pos) const {
  if (pos < 0) return 0;
  if (writing_) return pos <= filelength_ ? bufsize_ : 0;
  if (pos >= filelength_) return 0;
  int32_t rest = filelength_ - pos;
  return rest < bufsize_ ? static_cast<uint16_t>(rest) : bufsize_;
}

uint8_t* MidiFileWindow::fetchslow(int32_t pos, uint16_t len) {
  if (pos < 0 || buffer_ == nullptr || len > bufsize_) return nullptr;
  return writing_ ? fetchforwrite(pos, len) : fetchforread(pos, len);
}

uint8_t* MidiFileWindow::fetchforread(int32_t pos, uint16_t len) {
  const int64_t end = int64_t{pos} + len;
  if (end > filelength_) return nullptr;
  const bool inside = pos >= windowpos_ && end <= int64_t{windowpos_} + windowlen_;
  if (file_ != nullptr && !inside) return refill(pos) ? buffer_ : nullptr;
  return inside ? buffer_ + (pos - windowpos_) : nullptr;
}

// One seek and one read of everything the buffer holds from `pos`. A read
// that does not deliver every byte, a read of nothing included, empties the
// window so that the next request tries the file again.
bool MidiFileWindow::refill(int32_t pos) {
  windowpos_ = pos;
  windowlen_ = fillsize(pos);
  bool filled = false;
  if (windowlen_ != 0) {
    filled = ahead_.allocated() ? ahead_.read(file_, filelength_, pos, buffer_, windowlen_)
                                : fseeko(file_, pos, SEEK_SET) == 0 &&
                                      std::fread(buffer_, windowlen_, 1, file_) == 1;
  }
  if (!filled) windowlen_ = 0;
  readable_ = windowlen_;
  return filled;
}

uint8_t* MidiFileWindow::fetchforwrite(int32_t pos, uint16_t len) {
  const int64_t end = int64_t{pos} + len;
  // A write may begin anywhere up to the current end of the data, never
  // leaving a gap.
  if (pos > filelength_ || end > kMaxPosition) return nullptr;
  const bool continues = pos >= windowpos_ && pos <= int64_t{windowpos_} + windowlen_ &&
                         end <= int64_t{windowpos_} + bufsize_;
  if (!continues) {
    flush();
    windowpos_ = pos;
    windowlen_ = len;
  } else if (end > int64_t{windowpos_} + windowlen_) {
    windowlen_ = static_cast<uint16_t>(end - windowpos_);
  }
  if (end > filelength_) filelength_ = static_cast<int32_t>(end);
  if (pos >= windowpos_ && end <= int64_t{windowpos_} + windowlen_) {
    return buffer_ + (pos - windowpos_);
  }
  return nullptr;
}

void MidiFileWindow::flush() {
  if (!writing_ || buffer_ == nullptr || windowlen_ == 0) return;
  if (file_ != nullptr) {
    // The stream's own buffer is flushed too, so that a full disk is noticed
    // here and not silently at close.
    if (fseeko(file_, windowpos_, SEEK_SET) != 0 ||
        std::fwrite(buffer_, windowlen_, 1, file_) != 1 || std::fflush(file_) != 0) {
      std::clearerr(file_);
      report(ProblemKind::writefailed, "write error (maybe disk full)");
      return;
    }
  }
  windowlen_ = 0;
}

}  // namespace plenkor

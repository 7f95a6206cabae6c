#include "checker/verify.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "checker/checkcache.h"
#include "checker/midichecker.h"
#include "checker/platform/openreport.h"
#include "checker/platform/signals.h"
#include "checker/run_settings.h"

namespace korvex {

namespace {

constexpr int32_t kSmallestMidiFile = 14;  // a header chunk alone
// An XF information chunk after the last track is tolerated whole.
constexpr uint32_t kTagXFIH = 0x58464948;
constexpr int32_t kXfihMinimum = 16;

// Files named like MIDI files are read even without a header. The path
// itself is never changed: it is the cache key and the name of later files.
bool named_like_midi(const char* path) {
  std::string upper(path);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const char* ending : {".MID", ".KAR", ".RMI"}) {
    if (upper.find(ending) != std::string::npos) return true;
  }
  return false;
}

// After the last track: an XF information chunk is accepted with whatever
// follows it; anything else is garbage.
void check_trailing_data(MidiChecker& checker) {
  const int32_t last_track_end = checker.midipos();
  const int32_t length = checker.midilength();
  if (length >= int64_t{last_track_end} + kXfihMinimum && checker.getlong() == kTagXFIH) {
    checker.seek(length);
  } else {
    checker.seek(last_track_end);
  }
  if (length > checker.midipos()) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld bytes garbage at end of file",
                  static_cast<long>(length - checker.midipos()));
    checker.warning(text);
  }
}

}  // namespace

CacheAnswer look_up(const char* path, int32_t size) {
  CheckResult cached;
  cached.attach(check_cache, check_cache.find_result(path));
  CacheAnswer answer;
  answer.position = cached.position();
  if (answer.position != 0 && cached.size() == size &&
      (!update_option || cached.message()[0] == '\0')) {
    answer.answers = true;
    answer.code = cached.code();
    answer.message = cached.message();
  }
  return answer;
}

Judgement judge_file(const char* path, int32_t size) {
  Judgement judgement;
  MidiChecker checker(path);
  if (checker.stream() == nullptr) {
    judgement.outcome = Judgement::Outcome::unopened;
    judgement.open_error = errno;
    return judgement;
  }
  if (size < 0) size = checker.midilength();
  const bool is_midi = (size >= kSmallestMidiFile && checker.readheader()) || named_like_midi(path);
  if (!is_midi) {
    judgement.outcome = Judgement::Outcome::not_midi;
    return judgement;
  }
  if (checker.readmidi()) check_trailing_data(checker);
  judgement.size = size;
  judgement.code = checker.code();
  judgement.message = checker.message();
  return judgement;
}

void check_file(const char* path, int32_t size) {
  const CacheAnswer cached = look_up(path, size);
  if (cached.answers) {
    print_verdict(path, cached.code, cached.message.c_str());
    return;
  }
  print_progress(path);
  conclude_file(path, cached.position, judge_file(path, size));
}

void print_progress(const char* path) { std::fprintf(stderr, "%s\t\t\r", path); }

void conclude_file(const char* path, int32_t cached_position, const Judgement& judgement) {
  if (judgement.outcome == Judgement::Outcome::unopened) {
    report_open_failure(path, judgement.open_error);
    return;
  }
  if (judgement.outcome == Judgement::Outcome::not_midi) return;
  const char* message = judgement.message.c_str();
  print_verdict(path, judgement.code, message);
  if (cached_position != 0) {
    CheckResult cached;
    cached.attach(check_cache, cached_position);
    check_cache.update_result(cached, path, judgement.size, judgement.code, message);
  } else {
    check_cache.add_result(path, judgement.size, judgement.code, message);
  }
}

void print_verdict(const char* path, int16_t code, const char* message) {
  if (message == nullptr || message[0] == '\0') return;
  const char* name = long_path_name(path);
  if (name == nullptr) name = path;
  if (std::printf("%s: %s [%s(%d)]\n", name, message, code < 0 ? "Warning" : "Error", code) < 0 &&
      errno == EPIPE) {
    note_output_failure();
  }
}

const char* long_path_name(const char*) { return nullptr; }

}  // namespace korvex

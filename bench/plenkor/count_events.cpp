// count_events: the number of events the reader decodes in every regular
// file under the given folders, with the option word korvex's checker uses;
// the divisor of an instruction count taken over the same files.
//
//   count_events FOLDER...     prints "FILES files, EVENTS events"
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "plenkor/direct_reader.h"
#include "plenkor/plenkor.h"

namespace {

class EventCounter final : public plenkor::DirectReader<EventCounter> {
 public:
  explicit EventCounter(const char* path) : DirectReader(path, nullptr, plenkor::kReadWindow) {
    options_ = genericcontrol;
  }

  void error(const char*) override {}
  void warning(const char*) override {}
  int32_t readevent(int32_t end) override {
    const int32_t length = DirectReader::readevent(end);
    if (length > 0) ++events;
    return length;
  }

  long long events = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: count_events FOLDER...\n");
    return 2;
  }
  long files = 0;
  long long events = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], error)) {
      if (!entry.is_regular_file()) continue;
      const std::string path = entry.path().string();
      EventCounter counter(path.c_str());
      if (counter.stream() == nullptr) continue;
      ++files;
      counter.readmidi();
      events += counter.events;
    }
  }
  std::printf("%ld files, %lld events\n", files, events);
  return 0;
}

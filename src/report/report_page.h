// --report FILE.html: one page that shows the run at a glance, fed by the
// Reporter with every verdict in walk order and written at the end of the
// run. It keeps what its charts need as counts (verdict codes, kinds of
// problems, folders, size buckets; with --facts lengths, notes, channels;
// with --repair the outcomes) and, for each file with a problem, only its
// row of the list, already in the JSON form the page holds: the memory a
// run takes is about the page's own size, some 35 bytes and the path for
// each file with a problem, whatever the number of clean files. Main
// thread only.
#ifndef KORVEX_REPORT_REPORT_PAGE_H
#define KORVEX_REPORT_REPORT_PAGE_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "judge/check_options.h"
#include "report/report.h"

namespace korvex {

class ReportPage {
 public:
  explicit ReportPage(const CheckOptions& options) : options_(options) {}

  void add_verdict(const FileVerdict& verdict);
  void add_unreadable(std::string_view path, const char* message);

  // The whole page, its figures those of `tally`; under --duplicates its
  // groups those of `duplicates`.
  std::string html(const Reporter::Tally& tally, const DuplicateGroups& duplicates) const;

 private:
  // Distinct texts kept for a chart: beyond this many, the rest count as
  // one "other" bar, so that messages or reasons holding names cannot grow
  // the counts without bound.
  static constexpr size_t kDistinctTexts = 1000;
  static constexpr size_t kBuckets = 64;
  using Buckets = std::array<uint64_t, kBuckets>;
  using Counts = std::map<std::pair<int, std::string>, uint64_t>;

  struct Code {
    std::string message;  // the first met with the code
    uint64_t files = 0;
  };
  struct Folder {
    uint64_t files = 0;
    uint64_t problems = 0;
  };

  void count_text(Counts& counts, int code, std::string_view text);
  size_t message_id(std::string_view message);
  void add_row(std::string_view path, std::string_view verdict, const FileVerdict* file,
               size_t message);
  Folder& folder_of(std::string_view path);

  std::string figures(const Reporter::Tally& tally, const DuplicateGroups& duplicates) const;
  std::string charts(const Reporter::Tally& tally, const DuplicateGroups& duplicates) const;
  std::string list_data() const;

  CheckOptions options_;
  std::map<int, Code> codes_;  // verdict code: files
  Counts kinds_;               // problem code and message: problems (files without --all)
  Counts refused_;             // --repair: why a copy was refused: files
  std::unordered_map<std::string, Folder> folders_;
  Buckets sizes_{};                      // files by the bit width of their size
  Buckets lengths_{};                    // --facts: by the bit width of whole seconds
  Buckets notes_{};                      // --facts: by the bit width of the note count
  std::array<uint64_t, 16> channels_{};  // --facts: files with a note on each
  std::vector<std::string> messages_;    // every message and problem text in the list
  std::unordered_map<std::string, size_t> message_ids_;
  std::string rows_;  // the list's rows as JSON arrays, comma-separated
};

}  // namespace korvex

#endif  // KORVEX_REPORT_REPORT_PAGE_H

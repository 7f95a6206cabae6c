/*
 * Gathers what the run reports into counters and a JSON list, then builds one HTML page from them.
 * add_verdict and add_unreadable are called once per file; they add to the folder, size, code and
 * kind counts and append a row to rows_ for a file with a problem. Rows name messages by their
 * index in messages_, so a text shared by many files is stored once. html comes last and joins the
 * figures, the charts and the list, taking the totals and duplicate groups from its arguments and
 * the rest from the collected state.
 */
#include "report/report_page.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <vector>

#include "report/html_page.h"
#include "report/json.h"
#include "report/page_assets.h"

namespace korvex {

namespace {

constexpr size_t kTopKinds = 15;
// Also the limit for the largest groups of duplicates.
constexpr size_t kTopFolders = 10;
constexpr size_t kTopReasons = 10;
constexpr uint64_t kMicroseconds = 1000000;
// Stored with code 0 by count_text; charts looks for that pair to show the label without a code.
constexpr const char* kOther = "other";

// No request of any kind: only what the page holds itself may run or show,
// and the icon is an empty one of its own, so that no browser asks for one.
constexpr const char* kPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:; "
    "base-uri 'none'; form-action 'none'";

// Must stay the same test as in Reporter::count, or the charts would disagree with the figures.
bool is_clean(const FileVerdict& verdict) {
  return verdict.message == nullptr || verdict.message[0] == '\0';
}

// "Error(7) unexpected end of file": the code first, so that a label cut
// short in its chart still shows it.
std::string code_label(int code, std::string_view message) {
  return (code < 0 ? "Warning(" : "Error(") + std::to_string(code) + ") " + std::string(message);
}

// Bucket b holds the numbers of bit width b: 0 alone, then [2^(b-1), 2^b).
size_t bucket(uint64_t n) { return static_cast<size_t>(std::bit_width(n)); }

// The smallest number in bucket b: b = 4 gives 8, for 8 to 15. Bucket 0 needs its own case, since
// b - 1 would wrap round and shift by far more than 63.
uint64_t bucket_floor(size_t b) { return b == 0 ? 0 : uint64_t{1} << (b - 1); }

std::string size_label(size_t b) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
  uint64_t n = bucket_floor(b);
  size_t unit = 0;
  // The floor is a power of two, so the divisions lose nothing: b = 12 gives 2048 and then "2 KB".
  // The largest bucket, 64, ends at "8 EB", the last unit in the table.
  while (n >= 1024) {
    n /= 1024;
    ++unit;
  }
  return std::to_string(n) + " " + kUnits[unit];
}

// Labels a column by its lower bound, with minutes rounded down: b = 7 gives "64 s", and b = 8
// gives 128 seconds, shown as "2 min". Bucket 0 holds lengths under one second.
std::string seconds_label(size_t b) {
  const uint64_t seconds = bucket_floor(b);
  if (b == 0) return "<1 s";
  if (seconds < 120) return std::to_string(seconds) + " s";
  return std::to_string(seconds / 60) + " min";
}

// Here k and M are powers of 1024, so the bounds come out whole: b = 11 gives "1k" and b = 21
// gives "1M".
std::string count_label(size_t b) {
  const uint64_t n = bucket_floor(b);
  if (n >= 1024 * 1024) return std::to_string(n / (1024 * 1024)) + "M";
  if (n >= 1024) return std::to_string(n / 1024) + "k";
  return std::to_string(n);
}

// The columns from the first bucket that holds anything to the last.
template <typename Buckets>
std::vector<Bar> histogram(const Buckets& buckets, std::string (*label)(size_t)) {
  // Starting past the end marks that nothing was found, and the loop below then adds no columns.
  // Empty buckets between filled ones are kept: with 3 and 5 filled, the columns are 3, 4 and 5,
  // so the scale has no gaps.
  size_t first = buckets.size();
  size_t last = 0;
  for (size_t b = 0; b < buckets.size(); ++b) {
    if (buckets[b] == 0) continue;
    first = std::min(first, b);
    last = b;
  }
  std::vector<Bar> columns;
  for (size_t b = first; b <= last && first < buckets.size(); ++b) {
    columns.push_back({label(b), buckets[b], "", ""});
  }
  return columns;
}

// The `limit` largest, largest first, ties in the order given.
std::vector<Bar> top(std::vector<Bar> bars, size_t limit) {
  // The sort has to be stable for equal counts to keep the order they came in.
  std::stable_sort(bars.begin(), bars.end(),
                   [](const Bar& a, const Bar& b) { return a.count > b.count; });
  if (bars.size() > limit) bars.resize(limit);
  return bars;
}

std::string figure(const char* id, const char* label, uint64_t n) {
  return std::string("<div><dt>") + label + "</dt><dd id=\"" + id + "\">" + grouped(n) +
         "</dd></div>";
}

// The text before the last slash: "a/b.mid" gives "a", "b.mid" gives "." and "/b.mid" gives "/",
// which would otherwise be an empty name.
std::string folder_of_path(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace

namespace {

// Messages tell numbers ("366 bytes garbage at end of file", "in track 3"):
// a chart counts their kinds, "N bytes garbage at end of file", so every
// decimal word becomes N. Hexadecimal ones ("command 3C") stay.
std::string kind_of(std::string_view text) {
  std::string kind;
  // The cast matters: isalnum is undefined for a negative char, which a byte of UTF-8 text can be.
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t at = 0; at < text.size();) {
    size_t end = at;
    while (end < text.size() && word(text[end])) ++end;
    // No word starts here, so one character is copied and the position moves on; without that step
    // the loop would not end.
    if (end == at) {
      kind += text[at++];
      continue;
    }
    const std::string_view token = text.substr(at, end - at);
    // The whole word must be digits. In "in track 3" the 3 becomes N, while "3C" is kept because
    // of its letter.
    const bool decimal = token.find_first_not_of("0123456789") == std::string_view::npos;
    kind += decimal ? std::string_view("N") : token;
    at = end;
  }
  return kind;
}

}  // namespace

// Bounds the memory used by texts that differ from file to file. Once the table holds
// kDistinctTexts entries, known keys still count and new ones share the "other" entry, so the
// table grows to at most one entry more and the total stays right.
void ReportPage::count_text(Counts& counts, int code, std::string_view text) {
  auto key = std::make_pair(code, kind_of(text));
  if (counts.size() >= kDistinctTexts && counts.find(key) == counts.end()) {
    key = std::make_pair(0, std::string(kOther));
  }
  ++counts[key];
}

size_t ReportPage::message_id(std::string_view message) {
  // The current size is the index the message will get if it is new. If it is known, try_emplace
  // leaves the old index in place and nothing is appended, so indexes and messages_ stay in step.
  const auto [at, added] = message_ids_.try_emplace(std::string(message), messages_.size());
  if (added) messages_.emplace_back(message);
  return at->second;
}

ReportPage::Folder& ReportPage::folder_of(std::string_view path) {
  return folders_[folder_of_path(path)];
}

// Appends one array, such as ["a/b.mid","error",7,0], where the last number is an index into
// messages_. The order of the elements is what the data-key numbers in html refer to. The verdict
// is written without escaping, so it must be a plain word. A null file gives a null code.
void ReportPage::add_row(std::string_view path, std::string_view verdict, const FileVerdict* file,
                         size_t message) {
  if (!rows_.empty()) rows_ += ',';
  rows_ += '[';
  append_json_string(rows_, path);
  rows_ += ",\"" + std::string(verdict) + "\",";
  rows_ += file != nullptr ? std::to_string(file->code) : "null";
  rows_ += ',';
  rows_ += std::to_string(message);
  if (options_.all) {
    // Each distinct problem text once, with how often it was met, in the
    // order first met: a file with a warning on every note stays one row.
    std::vector<std::pair<size_t, uint64_t>> seen;
    // With no file or no known problems the list stays empty, but it is still written, so every
    // row under --all has five elements.
    if (file != nullptr && file->problems != nullptr) {
      for (const Problem& problem : file->problems->listed()) {
        const size_t id = message_id(problem.message);
        const auto same = std::find_if(seen.begin(), seen.end(),
                                       [id](const auto& entry) { return entry.first == id; });
        // Problems with texts 4, 6, 4 end as [[4,2],[6,1]].
        if (same == seen.end()) {
          seen.emplace_back(id, 1);
        } else {
          ++same->second;
        }
      }
    }
    rows_ += ",[";
    for (size_t i = 0; i < seen.size(); ++i) {
      if (i != 0) rows_ += ',';
      rows_ += '[';
      rows_ += std::to_string(seen[i].first);
      rows_ += ',';
      rows_ += std::to_string(seen[i].second);
      rows_ += ']';
    }
    rows_ += ']';
  }
  rows_ += ']';
}

void ReportPage::add_verdict(const FileVerdict& verdict) {
  const std::string_view path = verdict.path;
  Folder& folder = folder_of(path);
  ++folder.files;
  // A negative size is counted as 0; cast as it is, it would become a huge number and land in the
  // top bucket.
  ++sizes_[bucket(static_cast<uint64_t>(std::max<int64_t>(verdict.size, 0)))];
  if (verdict.facts != nullptr) {
    const FileFacts& facts = *verdict.facts;
    // Whole seconds are counted, so 900000 microseconds fall in bucket 0 and 1500000 in bucket 1.
    // A file without a known length is left out of this chart but still counts in the notes.
    if (facts.microseconds) ++lengths_[bucket(*facts.microseconds / kMicroseconds)];
    ++notes_[bucket(facts.notes)];
    // Bit c of the mask stands for the channel that charts labels c + 1.
    for (size_t c = 0; c < channels_.size(); ++c) channels_[c] += (facts.channels >> c) & 1u;
  }
  if (verdict.repair != nullptr && verdict.repair->state == RepairOutcome::State::refused) {
    count_text(refused_, 0, verdict.repair->reason);
  }
  // Clean files count in the folder, size and facts figures above, but get no row and no place
  // among the problems.
  if (is_clean(verdict)) return;
  ++folder.problems;
  Code& code = codes_[verdict.code];
  // The first message met for a code labels its bar, with the numbers taken out so that it fits
  // the later files too.
  if (code.files++ == 0) code.message = kind_of(verdict.message);
  // Under --all each listed problem counts. A file with no list, such as a cached one, counts once
  // by its verdict, as every file does without --all.
  if (options_.all && verdict.problems != nullptr && !verdict.problems->listed().empty()) {
    for (const Problem& problem : verdict.problems->listed()) {
      count_text(kinds_, problem.code, problem.message);
    }
  } else {
    count_text(kinds_, verdict.code, verdict.message);
  }
  add_row(path, verdict.code < 0 ? "warning" : "error", &verdict, message_id(verdict.message));
}

// There is no size or code to count here; the bar for these files in charts comes from the tally
// instead.
void ReportPage::add_unreadable(std::string_view path, const char* message) {
  Folder& folder = folder_of(path);
  ++folder.files;
  ++folder.problems;
  add_row(path, "unreadable", nullptr, message_id(message));
}

std::string ReportPage::figures(const Reporter::Tally& tally,
                                const DuplicateGroups& duplicates) const {
  std::string out = "<dl class=\"figures\">";
  out += figure("files", "files", tally.files);
  out += figure("clean", "clean", tally.clean);
  out += figure("warnings", "warnings", tally.warnings);
  out += figure("errors", "errors", tally.errors);
  out += figure("unreadable", "unreadable", tally.unreadable);
  out += figure("cached", "from the index", tally.cached);
  if (options_.repair) {
    out += figure("repaired", "repaired", tally.repaired);
    out += figure("refused", "not repaired", tally.refused);
  }
  if (options_.duplicates) {
    out += figure("duplicate_groups", "groups of the same notes", duplicates.groups());
    out += figure("duplicate_files", "copies beyond the first", duplicates.duplicates());
  }
  return out + "</dl>";
}

namespace {

// The groups of files with the same notes: how many of each size, and the
// largest, each named by its first file.
std::string duplicates_charts(const DuplicateGroups& duplicates) {
  std::array<uint64_t, 64> sizes{};
  std::vector<Bar> largest;
  duplicates.for_each_group([&](const std::vector<std::string_view>& names) {
    // A group of 3 files falls in bucket 2, labelled "2", and its own bar reads as the first name
    // and "(+2)".
    ++sizes[bucket(names.size())];
    largest.push_back({std::string(names.front()) + " (+" + grouped(names.size() - 1) + ")",
                       names.size(), "", "", true});
  });
  std::stable_sort(largest.begin(), largest.end(),
                   [](const Bar& a, const Bar& b) { return a.count > b.count; });
  if (largest.size() > kTopFolders) largest.resize(kTopFolders);
  return column_chart("chart-duplicate-sizes",
                      "Groups of the same notes (groups by files, log scale)",
                      histogram(sizes, count_label)) +
         bar_chart("chart-duplicates", "Largest groups (files; the first one seen named)", largest);
}

}  // namespace

std::string ReportPage::charts(const Reporter::Tally& tally,
                               const DuplicateGroups& duplicates) const {
  std::vector<Bar> verdicts;
  verdicts.push_back({"clean", tally.clean, "", "clean"});
  for (const auto& [code, entry] : codes_) {
    verdicts.push_back({code_label(code, entry.message), entry.files,
                        "data-code=\"" + std::to_string(code) + "\" data-count=\"" +
                            std::to_string(entry.files) + "\"",
                        code < 0 ? "warning" : "error"});
  }
  // The clean bar is shown even at 0, this one only when there is something to tell.
  if (tally.unreadable != 0)
    verdicts.push_back({"cannot be opened", tally.unreadable, "", "error"});

  std::vector<Bar> kinds;
  for (const auto& [key, n] : kinds_) {
    // Both parts of the key are tested, so a real message that reads "other" under another code
    // keeps its code label.
    kinds.push_back(
        {key.second == kOther && key.first == 0 ? key.second : code_label(key.first, key.second), n,
         "", key.first < 0 ? "warning" : "error"});
  }
  std::vector<Bar> folders;
  for (const auto& [name, folder] : folders_) {
    // Folders without a problem are left out; the label of the others gives all their files, so
    // that 3 problems of 4 files can be told from 3 of 400.
    if (folder.problems == 0) continue;
    folders.push_back(
        {name + " (of " + grouped(folder.files) + ")", folder.problems, "", "", true});
  }
  // Equal counts are ordered by label, which makes the cut below the same on each run, as
  // std::sort does not keep the order of ties.
  std::sort(folders.begin(), folders.end(), [](const Bar& a, const Bar& b) {
    return a.count != b.count ? a.count > b.count : a.label < b.label;
  });
  if (folders.size() > kTopFolders) folders.resize(kTopFolders);

  std::string out = "<div class=\"charts\">";
  out += bar_chart("chart-verdicts", "Verdicts (files)", verdicts);
  // The unit in the title follows add_verdict, which counts problems under --all and files
  // otherwise.
  out += bar_chart("chart-kinds",
                   options_.all ? "Problems by kind (problems)" : "Problems by kind (files)",
                   top(kinds, kTopKinds));
  out += bar_chart("chart-folders", "Worst folders (files with a problem)", folders);
  out +=
      column_chart("chart-sizes", "File sizes (files, log scale)", histogram(sizes_, size_label));
  if (options_.facts) {
    std::vector<Bar> channels;
    for (size_t c = 0; c < channels_.size(); ++c) {
      channels.push_back({std::to_string(c + 1), channels_[c], "", ""});
    }
    out += column_chart("chart-lengths", "Lengths (files, log scale)",
                        histogram(lengths_, seconds_label));
    out += column_chart("chart-notes", "Notes (files, log scale)", histogram(notes_, count_label));
    out += column_chart("chart-channels", "Channels with notes (files; 10 is drums)", channels);
  }
  if (options_.repair) {
    std::vector<Bar> outcomes;
    for (const auto& [key, n] : refused_)
      outcomes.push_back({"refused: " + key.second, n, "", "error"});
    outcomes = top(outcomes, kTopReasons);
    // Put in after the cut, so the repaired copies come first whatever their number and do not
    // take the place of a reason: up to 11 bars in all.
    outcomes.insert(outcomes.begin(), {"repaired", tally.repaired, "", "clean"});
    out += bar_chart("chart-repair", "Repairs (files)", outcomes);
  }
  if (options_.duplicates) out += duplicates_charts(duplicates);
  return out + "</div>";
}

std::string ReportPage::list_data() const {
  std::string json = "{\"all\":";
  json += options_.all ? "true" : "false";
  json += ",\"messages\":[";
  for (size_t i = 0; i < messages_.size(); ++i) {
    if (i != 0) json += ',';
    append_json_string(json, messages_[i]);
  }
  // rows_ holds the rows with commas between them but no outer brackets, which are added here. The
  // finished text passes through script_safe_json because it goes inside a script element, where a
  // closing tag within a path would end the element early.
  json += "],\"rows\":[" + rows_ + "]}";
  return script_safe_json(json);
}

std::string ReportPage::html(const Reporter::Tally& tally,
                             const DuplicateGroups& duplicates) const {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  // The policy has to stand before the style and the scripts, since one given in a meta element
  // does not cover what comes before it.
  page += kPolicy;
  page +=
      "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<link rel=\"icon\" href=\"data:,\"><title>korvex report</title><style>";
  page += kPageStyle;
  page += "</style></head><body><h1>korvex report</h1>";
  page += figures(tally, duplicates);
  page += "<h2>At a glance</h2>" + charts(tally, duplicates);
  page += "<h2>Files with a problem</h2>";
  page +=
      "<noscript><p>The list of files needs JavaScript; the figures and charts above do "
      "not.</p></noscript>"
      "<div id=\"controls\" class=\"controls\" hidden><input type=\"search\" id=\"filter\" "
      "placeholder=\"Filter by path, verdict, code or message\" aria-label=\"Filter the list\">"
      "<span id=\"shown\" aria-live=\"polite\"></span></div>";
  page += options_.all ? "<div class=\"all\" role=\"table\">" : "<div role=\"table\">";
  // Each data-key is the index of that column in the arrays add_row writes; change the two
  // together.
  page +=
      "<div class=\"head\" role=\"row\"><button data-key=\"0\">path</button>"
      "<button data-key=\"1\">verdict</button><button data-key=\"2\">code</button>"
      "<button data-key=\"3\">message</button>";
  if (options_.all) page += "<button data-key=\"4\">problems</button>";
  page += "</div><div id=\"list\"><div id=\"rows\"></div></div></div>";
  // The data comes before the script, so it is already in the document when the script runs. Its
  // type keeps the browser from running it as code.
  page += "<script type=\"application/json\" id=\"korvex-data\">" + list_data() + "</script>";
  page += "<script>";
  page += kPageScript;
  page += "</script></body></html>\n";
  return page;
}

}  // namespace korvex

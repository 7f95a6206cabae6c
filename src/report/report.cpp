/*
 * Turns each file's verdict into lines of text or, with --json, into one JSON object per line, and
 * keeps the tally behind the closing summary and the --status ending. report_verdict counts first,
 * then feeds the HTML page and the duplicate groups where they are in use, and writes last, so the
 * tally and the groups do not depend on the output form. report_duplicates, report_summary and
 * findings_status read that collected state, so they belong after the last verdict. Files that
 * fail to open or read go to the console as diagnostics in both forms, and with --json to the
 * findings as well.
 */
#include "report/report.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "judge/midichecker.h"
#include "platform/openreport.h"
#include "report/console.h"
#include "report/facts_report.h"
#include "report/json.h"
#include "report/output.h"
#include "report/report_page.h"
#include "report/shown_text.h"

namespace korvex {

namespace {

constexpr int kStatusClean = 0;
constexpr int kStatusWarning = 2;
constexpr int kStatusError = 3;

// Falls back to the path itself when there is no long form, so the result is null only if the path
// is.
const char* shown_name(const char* path) {
  const char* name = long_path_name(path);
  return name != nullptr ? name : path;
}

// The path as text, and its exact bytes too where they are not UTF-8.
void add_path(JsonObject& object, std::string_view path) {
  object.text("path", path);
  if (!is_valid_utf8(path)) object.text("path_bytes", base64(path));
}

std::string problem_json(const Problem& problem) {
  const Location& where = problem.where;
  JsonObject object;
  object.text("severity", problem.is_error ? "error" : "warning")
      .number("code", problem.code)
      .text("message", problem.message)
      .text("place", place_name(where.place));
  // The keys stay the same for every problem: a track, tick or time that does not apply is written
  // as null, not left out.
  if (where.place == Place::track) {
    object.number("track", where.track);
  } else {
    object.null("track");
  }
  object.number("offset", where.offset);
  if (where.timed) {
    object.number("tick", where.tick).number("ms", where.millis);
  } else {
    object.null("tick").null("ms");
  }
  return object.str();
}

std::string problems_json(const ProblemList& problems) {
  std::string array = "[";
  for (const Problem& problem : problems.listed()) {
    // A size above 1 means an object already follows the bracket, so commas fall between objects
    // and an empty list gives [].
    if (array.size() > 1) array += ',';
    array += problem_json(problem);
  }
  return array + "]";
}

std::string edit_json(const Edit& edit) {
  JsonObject object;
  object.text("action", action_name(edit.action))
      .number("offset", edit.offset)
      .number("length", edit.length);
  // Only a set edit has a field with an old and a new value; the other actions are told by offset
  // and length alone.
  if (edit.action == Edit::Action::set) {
    object.text("field", edit.field).number("old", edit.old_value).number("new", edit.new_value);
  }
  if (edit.kind == plenkor::ProblemKind::none) {
    object.null("code");
  } else {
    object.number("code", rank_of(edit.kind));
  }
  object.text("why", edit.why);
  return object.str();
}

// Any state other than written is told as a refusal, so the caller must rule out none first, as
// has_repair does.
std::string repair_json(const RepairOutcome& repair) {
  JsonObject object;
  if (repair.state == RepairOutcome::State::written) {
    add_path(object, repair.copy_path);
    object.raw("edits", edits_json(repair.edits));
  } else {
    object.text("refused", repair.reason);
  }
  return object.str();
}

// "  cut 11 bytes at byte 250 (0xFA): data after the last track"
std::string edit_line(const Edit& edit) {
  char where[64];
  // The longest text is 33 characters: 9 of words, 11 for a signed 32-bit number, 4, 8 hexadecimal
  // digits and the closing bracket. The 64 bytes hold that and the terminator. The cast is there
  // because PRIX32 takes an unsigned value.
  std::snprintf(where, sizeof where, " at byte %" PRId32 " (0x%" PRIX32 ")", edit.offset,
                static_cast<uint32_t>(edit.offset));
  std::string line = "  ";
  if (edit.action == Edit::Action::set) {
    line += "set " + edit.field + where + " from " + std::to_string(edit.old_value) + " to " +
            std::to_string(edit.new_value);
  } else {
    line += std::string(action_name(edit.action)) + " " + std::to_string(edit.length) +
            (edit.length == 1 ? " byte" : " bytes") + where;
  }
  return line + ": " + edit.why + "\n";
}

// Like repair_json, this reads any state but written as a refusal, so it needs has_repair to have
// been true.
void print_repair(Findings& findings, const RepairOutcome& repair) {
  std::string lines;
  if (repair.state == RepairOutcome::State::written) {
    for (const Edit& edit : repair.edits) lines += edit_line(edit);
    lines += "  repaired copy: " + shown_text(repair.copy_path) + "\n";
  } else {
    lines += "  not repaired: " + shown_text(repair.reason) + "\n";
  }
  findings.write(lines);
}

// False both when no repair was asked for (null) and when there is nothing to tell about it
// (none). Callers rely on it before they dereference the repair.
bool has_repair(const FileVerdict& verdict) {
  return verdict.repair != nullptr && verdict.repair->state != RepairOutcome::State::none;
}

void print_json_verdict(Findings& findings, const FileVerdict& verdict,
                        const CheckOptions& options) {
  // The message decides, not the code: a null or empty one means clean. count, print_verdict and
  // verdict_name use the same test, and they must agree or the tally and the output would differ.
  const bool clean = verdict.message == nullptr || verdict.message[0] == '\0';
  JsonObject object;
  object.text("type", "file");
  add_path(object, shown_name(verdict.path));
  object.number("size", verdict.size).text("verdict", verdict_name(verdict.code, verdict.message));
  if (clean) {
    object.null("code").null("message");
  } else {
    object.number("code", verdict.code).text("message", verdict.message);
  }
  object.boolean("cached", verdict.cached);
  if (options.all) {
    // A file whose problems are not known gets an empty array and 0 omitted. The shared empty list
    // lets the reference bind to either list without a copy.
    static const ProblemList kNone;
    const ProblemList& problems = verdict.problems != nullptr ? *verdict.problems : kNone;
    object.raw("problems", problems_json(problems))
        .number("problems_omitted", static_cast<int64_t>(problems.omitted()));
  }
  if (has_repair(verdict)) object.raw("repair", repair_json(*verdict.repair));
  if (options.facts) {
    // Facts asked for but absent are null; facts not asked for leave the key out. The fingerprint
    // below follows the same rule.
    if (verdict.facts != nullptr) {
      object.raw("facts", facts_json(*verdict.facts));
    } else {
      object.null("facts");
    }
  }
  if (options.duplicates) {
    if (verdict.fingerprint != nullptr) {
      object.text("fingerprint", hex_text(*verdict.fingerprint));
    } else {
      object.null("fingerprint");
    }
  }
  findings.write(object.str() + "\n");
}

// {"type":"duplicates","paths":[...]}, and "path_bytes" beside them where
// a path is not UTF-8: the exact bytes of each path in base64, null for
// the paths that are.
std::string duplicates_json(const std::vector<std::string_view>& names) {
  std::string paths = "[";
  std::string exact = "[";
  bool all_utf8 = true;
  for (const std::string_view name : names) {
    // Both arrays gain one element per name, so one size test places the commas in both and index
    // i means the same path in each.
    if (paths.size() > 1) {
      paths += ',';
      exact += ',';
    }
    append_json_string(paths, name);
    if (is_valid_utf8(name)) {
      exact += "null";
    } else {
      all_utf8 = false;
      append_json_string(exact, base64(name));
    }
  }
  JsonObject object;
  object.text("type", "duplicates").raw("paths", paths + "]");
  if (!all_utf8) object.raw("path_bytes", exact + "]");
  return object.str();
}

void print_problems(Findings& findings, const ProblemList& problems) {
  std::string lines;
  for (const Problem& problem : problems.listed()) lines += problem_line(problem);
  // The list may hold fewer problems than were found; the closing line tells how many were left
  // out.
  if (problems.omitted() != 0) lines += omitted_line(problems.omitted());
  findings.write(lines);
}

}  // namespace

// One of clean, warnings and errors goes up on each call, so the three add up to files. The
// cached, repaired and refused counts overlap them. A code below 0 is a warning; 0 or more with a
// message is an error.
void Reporter::count(const FileVerdict& verdict) {
  ++tally_.files;
  if (verdict.repair != nullptr) {
    if (verdict.repair->state == RepairOutcome::State::written) ++tally_.repaired;
    if (verdict.repair->state == RepairOutcome::State::refused) ++tally_.refused;
  }
  if (verdict.cached) ++tally_.cached;
  if (verdict.message == nullptr || verdict.message[0] == '\0') {
    ++tally_.clean;
  } else if (verdict.code < 0) {
    ++tally_.warnings;
  } else {
    ++tally_.errors;
  }
}

void Reporter::report_verdict(const FileVerdict& verdict, const CheckOptions& options) {
  count(verdict);
  if (page_ != nullptr) page_->add_verdict(verdict);
  // Files without notes have no fingerprint and so join no group.
  if (options.duplicates && verdict.fingerprint != nullptr)
    duplicates_.add(shown_name(verdict.path), *verdict.fingerprint);
  if (options.json) {
    print_json_verdict(findings_, verdict, options);
    return;
  }
  // The raw path is passed because print_verdict applies shown_name itself. A clean file writes
  // nothing here.
  print_verdict(findings_, verdict.path, verdict.code, verdict.message);
  const bool clean = verdict.message == nullptr || verdict.message[0] == '\0';
  if (options.all && !clean && verdict.problems != nullptr) {
    print_problems(findings_, *verdict.problems);
  }
  if (!clean && has_repair(verdict)) print_repair(findings_, *verdict.repair);
  // This stands outside the tests for a clean file, so a clean file that has facts still gets its
  // line.
  if (verdict.facts != nullptr) {
    findings_.write(facts_line(shown_name(verdict.path), *verdict.facts));
  }
}

// Counts the file as unreadable and not in files, so the summary's files are those with a verdict.
void Reporter::report_unreadable(const char* path, int error_number, const CheckOptions& options) {
  ++tally_.unreadable;
  if (page_ != nullptr) page_->add_unreadable(path, open_failure_text(error_number));
  console_.print_diagnostic(open_failure_line(shown_text(path).c_str(), error_number));
  // The diagnostic above is printed in both forms; the object is an addition for readers of the
  // JSON output.
  if (!options.json) return;
  JsonObject object;
  object.text("type", "error");
  add_path(object, path);
  object.text("message", open_failure_text(error_number));
  findings_.write(object.str() + "\n");
}

void Reporter::report_damaged_archive(const char* path, const char* reason,
                                      const CheckOptions& options) {
  ++tally_.unreadable;
  // One message serves both outputs. It passes through shown_text for the console, while the JSON
  // object is given the text as it is.
  const std::string message = std::string("damaged archive: ") + reason;
  console_.print_diagnostic(shown_text(path) + ": " + shown_text(message) + "\n");
  if (!options.json) return;
  JsonObject object;
  object.text("type", "error");
  add_path(object, path);
  object.text("message", message);
  findings_.write(object.str() + "\n");
}

// "same notes in 3 files:", then each file indented, the one seen first
// marked before its name, which runs to the end of its line.
void Reporter::report_duplicates(const CheckOptions& options) {
  if (!options.duplicates) return;
  duplicates_.for_each_group([&](const std::vector<std::string_view>& names) {
    if (options.json) {
      findings_.write(duplicates_json(names) + "\n");
      // Ends the work for this group only; the walk goes on with the next one.
      return;
    }
    std::string lines = "same notes in " + std::to_string(names.size()) + " files:\n";
    for (size_t at = 0; at < names.size(); ++at)
      lines += (at == 0 ? "  first: " : "  again: ") + shown_text(names[at]) + "\n";
    findings_.write(lines);
  });
}

void Reporter::report_summary(double elapsed_seconds, const CheckOptions& options) {
  if (!options.json) return;
  JsonObject object;
  object.text("type", "summary")
      .number("files", static_cast<int64_t>(tally_.files))
      .number("clean", static_cast<int64_t>(tally_.clean))
      .number("warnings", static_cast<int64_t>(tally_.warnings))
      .number("errors", static_cast<int64_t>(tally_.errors))
      .number("cached", static_cast<int64_t>(tally_.cached))
      .number("unreadable", static_cast<int64_t>(tally_.unreadable));
  // The repair and duplicate counts appear only when their option is on, so a missing key means
  // not asked for and a 0 means none found.
  if (options.repair) {
    object.number("repaired", static_cast<int64_t>(tally_.repaired))
        .number("refused", static_cast<int64_t>(tally_.refused));
  }
  if (options.duplicates) {
    object.number("duplicate_groups", static_cast<int64_t>(duplicates_.groups()))
        .number("duplicate_files", static_cast<int64_t>(duplicates_.duplicates()));
  }
  object.real("elapsed_seconds", elapsed_seconds);
  findings_.write(object.str() + "\n");
}

// The worst result wins: one error among a hundred warnings gives 3. Unreadable files weigh as
// much as errors, and damaged archives are counted among them.
int Reporter::findings_status() const {
  if (tally_.errors != 0 || tally_.unreadable != 0) return kStatusError;
  if (tally_.warnings != 0) return kStatusWarning;
  return kStatusClean;
}

void print_verdict(Findings& findings, const char* path, int16_t code, const char* message) {
  if (message == nullptr || message[0] == '\0') return;
  // A message read from an index file is shown as a path is: a damaged or
  // forged index must not forge lines either.
  std::string line = shown_text(shown_name(path));
  line += ": ";
  line += shown_text(message);
  // The sign of the code picks the word and stays in the number: -3 gives [Warning(-3)] and 7
  // gives [Error(7)].
  line += code < 0 ? " [Warning(" : " [Error(";
  line += std::to_string(code);
  line += ")]\n";
  findings.write(line);
}

const char* long_path_name(const char*) { return nullptr; }

const char* verdict_name(int16_t code, const char* message) {
  if (message == nullptr || message[0] == '\0') return "clean";
  return code < 0 ? "warning" : "error";
}

const char* place_name(Place place) {
  // There is no default case, so a compiler that checks enum switches can point out a new Place
  // without a name. The return after the switch covers a value outside the enum.
  switch (place) {
    case Place::before_header: return "before_header";
    case Place::header: return "header";
    case Place::track: return "track";
    case Place::after_tracks: return "after_tracks";
  }
  return "header";
}

std::string edits_json(const EditList& edits) {
  std::string array = "[";
  for (const Edit& edit : edits) {
    if (array.size() > 1) array += ',';
    array += edit_json(edit);
  }
  return array + "]";
}

}  // namespace korvex

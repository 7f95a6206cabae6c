// The values the module hands to Python: a Result for a judged file, its
// Problems, a Repair, and the OSError of a file that could not be read.
// They carry what --json tells of a file, under the same names, made from
// the same judgement.
#ifndef KORVEX_PYTHON_RESULTS_H
#define KORVEX_PYTHON_RESULTS_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "judge/check_options.h"
#include "judge/judge_stream.h"
#include "repair/repair.h"

namespace korvex::python {

namespace py = pybind11;

// One problem as --json --all lists it.
struct PyProblem {
  std::string severity;  // "error" or "warning"
  int code = 0;
  std::string message;
  std::string place;
  std::optional<int> track;  // only for a problem in a track
  int64_t offset = 0;
  std::optional<uint32_t> tick;  // only for an event in a track
  std::optional<uint32_t> ms;

  bool operator==(const PyProblem&) const = default;
  py::dict to_dict() const;
  std::string repr() const;
};

// A file's verdict, and what the options asked for beside it.
struct PyResult {
  int64_t size = 0;
  int code = 0;
  std::string message;  // empty for a clean file
  bool listed = false;  // problems were asked for (all=True)
  std::vector<PyProblem> problems;
  uint64_t omitted = 0;
  bool with_facts = false;              // facts were asked for (facts=True)
  py::object facts = py::none();        // a dict, or None
  bool with_fingerprint = false;        // the fingerprint was asked for (duplicates=True)
  py::object fingerprint = py::none();  // str, or None

  std::string verdict() const;
  py::object code_or_none() const;
  py::object message_or_none() const;
  py::object problems_or_none() const;
  py::object omitted_or_none() const;
  bool equals(const PyResult& other) const;
  py::dict to_dict() const;
  std::string repr() const;
};

// The mended bytes, the edits that made them, or why there are none.
struct PyRepair {
  PyResult result;                  // of the bytes as they were
  py::object data = py::none();     // bytes, or None
  py::object edits = py::list();    // as --json gives `edits`
  py::object refused = py::none();  // str, or None
  std::string repr() const;
};

// The Result of a judged file; facts and problems as `options` asked.
PyResult make_result(const FileJudgement& judgement, const CheckOptions& options);
// A stored verdict (code and message only).
PyResult make_result(int64_t size, int16_t code, const std::string& message);

// The OSError Python raises for a file that could not be opened: the
// subclass its errno names (FileNotFoundError, PermissionError, ...), the
// system's text and the file's name. A name that is no regular file (a
// FIFO, a device) gets no errno and the text "not a regular file".
py::object os_error(int error_number, py::handle filename);

// A path as Python names files: str, undecodable bytes kept as the
// file system's encoding keeps them (os.fsdecode).
py::str path_text(const std::string& path);

// Text that is not valid UTF-8 is shown with replacement characters, as
// --json shows it.
py::str text(const std::string& value);

}  // namespace korvex::python

#endif  // KORVEX_PYTHON_RESULTS_H

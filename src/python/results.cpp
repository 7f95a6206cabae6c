/*
 * Turns what the C++ side found in a file into values for Python. make_result() fills a PyResult
 * from a judgement, and the accessors, to_dict(), repr() and equals() read it later. An empty
 * message stands for a clean verdict, and the flags listed, with_facts and with_fingerprint tell
 * what was not asked for from what was asked for and not found. Nearly everything here makes
 * Python objects, so it must run with the interpreter's lock held.
 */
#include "python/results.h"

#include <cerrno>

#include "judge/fingerprint.h"
#include "platform/openreport.h"
#include "report/facts_report.h"
#include "report/report.h"

namespace korvex::python {

namespace {

// The reference to loads is released into a bare handle and kept for good, so no destructor
// touches it at exit, when the interpreter may already be gone.
py::object json_value(const std::string& json) {
  // Parsed by Python's own reader, so that the dict is the object --json
  // writes, field for field.
  static const py::handle loads = py::object(py::module_::import("json").attr("loads")).release();
  return loads(json);
}

// Track and time are set only where the location has them; a problem in the header leaves them
// empty, and Python sees None.
PyProblem make_problem(const Problem& problem) {
  const Location& where = problem.where;
  PyProblem made;
  made.severity = problem.is_error ? "error" : "warning";
  made.code = problem.code;
  made.message = problem.message;
  made.place = place_name(where.place);
  if (where.place == Place::track) made.track = where.track;
  made.offset = where.offset;
  if (where.timed) {
    made.tick = where.tick;
    made.ms = where.millis;
  }
  return made;
}

template <typename T>
py::object optional_object(const std::optional<T>& value) {
  // Both branches are wrapped as py::object because the conditional needs one common type.
  return value ? py::object(py::int_(*value)) : py::object(py::none());
}

}  // namespace

// Bytes that are not valid UTF-8 become U+FFFD, so a message quoting odd file content does not
// raise.
py::str text(const std::string& value) {
  PyObject* decoded =
      PyUnicode_DecodeUTF8(value.data(), static_cast<Py_ssize_t>(value.size()), "replace");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

// Decoded as Python decodes file names: bytes that do not fit become surrogate escapes, and
// os.fsencode() gives the same path back.
py::str path_text(const std::string& path) {
  PyObject* decoded =
      PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size()));
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

py::dict PyProblem::to_dict() const {
  py::dict dict;
  dict["severity"] = severity;
  dict["code"] = code;
  dict["message"] = text(message);
  dict["place"] = place;
  dict["track"] = optional_object(track);
  dict["offset"] = offset;
  dict["tick"] = optional_object(tick);
  dict["ms"] = optional_object(ms);
  return dict;
}

std::string PyProblem::repr() const {
  const auto shown = [](const std::optional<uint32_t>& value) {
    return value ? std::to_string(*value) : std::string("None");
  };
  return "Problem(severity='" + severity + "', code=" + std::to_string(code) +
         ", message=" + py::repr(text(message)).cast<std::string>() + ", place='" + place +
         "', track=" + (track ? std::to_string(*track) : "None") +
         ", offset=" + std::to_string(offset) + ", tick=" + shown(tick) + ", ms=" + shown(ms) + ")";
}

std::string PyResult::verdict() const {
  // The cast loses nothing, as make_result() took the code as an int16_t.
  return verdict_name(static_cast<int16_t>(code), message.c_str());
}

py::object PyResult::code_or_none() const {
  // The message decides, not the code, so code and message are None together.
  return message.empty() ? py::object(py::none()) : py::object(py::int_(code));
}

py::object PyResult::message_or_none() const {
  return message.empty() ? py::object(py::none()) : py::object(text(message));
}

py::object PyResult::problems_or_none() const {
  // None means the list was not asked for; a list asked for with nothing in it is [].
  if (!listed) return py::none();
  py::list list;
  for (const PyProblem& problem : problems) list.append(py::cast(problem));
  return list;
}

py::object PyResult::omitted_or_none() const {
  return listed ? py::object(py::int_(omitted)) : py::object(py::none());
}

bool PyResult::equals(const PyResult& other) const {
  // Codes are compared as Python sees them, so they do not count while both messages are empty.
  // Facts and fingerprint are compared by content with Python's own ==.
  return size == other.size && code_or_none().equal(other.code_or_none()) &&
         message == other.message && listed == other.listed && problems == other.problems &&
         omitted == other.omitted && with_facts == other.with_facts && facts.equal(other.facts) &&
         with_fingerprint == other.with_fingerprint && fingerprint.equal(other.fingerprint);
}

// The fields of the --json file object that belong to the file's bytes: not
// its path, nor whether the index answered.
py::dict PyResult::to_dict() const {
  py::dict dict;
  dict["size"] = size;
  dict["verdict"] = verdict();
  dict["code"] = code_or_none();
  dict["message"] = message_or_none();
  if (listed) {
    py::list list;
    for (const PyProblem& problem : problems) list.append(problem.to_dict());
    dict["problems"] = list;
    dict["problems_omitted"] = omitted;
  }
  // The key is present whenever facts were asked for, with None as its value if the file gave
  // none.
  if (with_facts) dict["facts"] = facts;
  if (with_fingerprint) dict["fingerprint"] = fingerprint;
  return dict;
}

std::string PyResult::repr() const {
  std::string shown = "Result(verdict='" + verdict() + "'";
  if (!message.empty()) {
    shown += ", code=" + std::to_string(code) +
             ", message=" + py::repr(text(message)).cast<std::string>();
  }
  // Counts the omitted problems too: 100 listed and 20 omitted show as 120.
  if (listed) shown += ", problems=" + std::to_string(problems.size() + omitted);
  return shown + ", size=" + std::to_string(size) + ")";
}

std::string PyRepair::repr() const {
  if (!refused.is_none()) return "Repair(refused=" + py::repr(refused).cast<std::string>() + ")";
  if (data.is_none()) return "Repair(data=None)";
  return "Repair(data=<" + std::to_string(py::len(data)) +
         " bytes>, edits=" + std::to_string(py::len(edits)) + ")";
}

// The flags follow the options, not the findings, so a missing fact sheet or fingerprint still
// counts as asked for.
PyResult make_result(const FileJudgement& judgement, const CheckOptions& options) {
  PyResult result = make_result(judgement.size, judgement.code, judgement.message);
  if (options.all) {
    result.listed = true;
    for (const Problem& problem : judgement.problems.listed())
      result.problems.push_back(make_problem(problem));
    result.omitted = judgement.problems.omitted();
  }
  result.with_facts = options.facts;
  if (options.facts && judgement.facts) result.facts = json_value(facts_json(*judgement.facts));
  result.with_fingerprint = options.duplicates;
  if (options.duplicates && judgement.fingerprint)
    result.fingerprint = py::str(hex_text(*judgement.fingerprint));
  return result;
}

PyResult make_result(int64_t size, int16_t code, const std::string& message) {
  PyResult result;
  result.size = size;
  result.code = code;
  result.message = message;
  return result;
}

py::object os_error(int error_number, py::handle filename) {
  const py::handle os_error_type(PyExc_OSError);
  // This value is no errno, so None takes its place and Python makes a plain OSError.
  if (error_number == kNotRegularFile)
    return os_error_type(py::none(), open_failure_text(error_number), filename);
  // OSError(errno, text, name) is made as the subclass that errno names.
  return os_error_type(error_number, open_failure_text(error_number), filename);
}

}  // namespace korvex::python

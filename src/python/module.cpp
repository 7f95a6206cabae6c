// The Python module korvex. Every verdict comes from the road of a file
// (run/road.h) that the command line takes, every scan from its walk and
// pipeline: the module only turns what they find into Python values. The
// interpreter's lock is let go while korvex reads, so that Python threads
// check side by side.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/openreport.h"
#include "python/results.h"
#include "python/scan.h"
#include "repair/edits.h"
#include "report/report.h"
#include "run/options.h"
#include "run/road.h"

namespace korvex::python {

namespace {

// Bytes handed over, and a file named to check_file, are judged as a MIDI
// file whatever they hold, as korvex judges a file named like one: the
// name stands only for that rule.
constexpr const char* kHandedOver = "data.mid";

// The buffer of a bytes, bytearray or memoryview object, held (and the
// object kept from resizing) until this goes.
class HeldBytes {
 public:
  // The type is tested before the buffer is asked for, so another object that could give a buffer,
  // such as an array.array, is refused with a TypeError all the same.
  explicit HeldBytes(py::handle data) {
    PyObject* object = data.ptr();
    if (!PyBytes_Check(object) && !PyByteArray_Check(object) && !PyMemoryView_Check(object)) {
      throw py::type_error(std::string("data must be bytes, bytearray or memoryview, not ") +
                           Py_TYPE(object)->tp_name);
    }
    // PyBUF_SIMPLE asks for one contiguous run of bytes, so a memoryview with a stride, such as
    // m[::2], raises BufferError here. A throw from the constructor means the destructor does not
    // run, so a view that was not obtained is not released.
    if (PyObject_GetBuffer(object, &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
  }
  // Releasing a buffer needs the interpreter's lock. A HeldBytes must therefore outlive the block
  // that lets the lock go, as it does in judge_held() and repair().
  ~HeldBytes() { PyBuffer_Release(&view_); }
  // A copy would release the same view a second time.
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  // The pointer holds only as long as this object, and no closing zero is promised after the
  // bytes, so size() has to go with it.
  const char* bytes() const { return static_cast<const char*>(view_.buf); }
  size_t size() const { return static_cast<size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

// The rules the keyword options name, as the command line's options.
RunOptions rules(bool strict, bool quick, bool all, bool facts, bool duplicates) {
  // Fields not named here keep the defaults of RunOptions; scan() sets archives, jobs and
  // newer_days on top of them.
  RunOptions options;
  options.strict = strict;
  options.quick = quick;
  options.all = all;
  options.facts = facts;
  options.duplicates = duplicates;
  return options;
}

// check() and check_file() take the way through RunOptions as scan() does, so a switch is set in
// rules() alone and means the same to all three.
CheckOptions options_for(bool strict, bool quick, bool all, bool facts, bool duplicates) {
  return rules(strict, quick, all, facts, duplicates).check_options();
}

// A path argument as the system takes it: str, bytes or os.PathLike.
std::string system_path(py::handle path) {
  // The converter hands back a new reference to a bytes object, which reinterpret_steal takes over
  // without counting it again; a plain borrow would leak it. A path with a zero byte in it, or of
  // a wrong type, makes the converter fail, and its Python exception goes on to the caller.
  PyObject* converted = nullptr;
  if (PyUnicode_FSConverter(path.ptr(), &converted) == 0) throw py::error_already_set();
  const py::bytes bytes = py::reinterpret_steal<py::bytes>(converted);
  return bytes;
}

// The exception's type is read from the object made, not fixed as OSError, because Python picks a
// subclass by the number: ENOENT gives FileNotFoundError. This builds Python objects, so callers
// come here only after their block without the lock has ended.
[[noreturn]] void raise_os_error(int error_number, py::handle filename) {
  const py::object error = os_error(error_number, filename);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// Shared work of check(): the judging runs without the lock and touches only the held bytes and
// C++ values. The FileWork is declared outside the block so that it outlasts it, and the result is
// made from it once the lock is back.
PyResult judge_held(const HeldBytes& held, const CheckOptions& options) {
  FileWork work;
  {
    py::gil_scoped_release released;
    work = work_on_file(kHandedOver, static_cast<int64_t>(held.size()), options,
                        held_in_memory(held.bytes(), held.size()));
  }
  // Bytes in memory have no name, so the OSError is given None as its filename.
  if (work.judgement.outcome == FileJudgement::Outcome::unreadable) {
    raise_os_error(work.judgement.open_error, py::none());
  }
  return make_result(work.judgement, options);
}

PyResult check(const py::object& data, bool strict, bool quick, bool all, bool facts,
               bool duplicates) {
  const HeldBytes held(data);
  return judge_held(held, options_for(strict, quick, all, facts, duplicates));
}

// The status is taken first, so that a directory is told as Python tells
// it and nothing but a regular file is ever opened: a FIFO never blocks.
PyResult check_file(const py::object& path, bool strict, bool quick, bool all, bool facts,
                    bool duplicates) {
  // The conversion calls into Python, so it is done before the lock is let go; the block below
  // works on the C++ string alone.
  const std::string name = system_path(path);
  const CheckOptions options = options_for(strict, quick, all, facts, duplicates);
  struct stat status;
  // Carries a failure out of the block below, where no Python exception may be made; 0 means there
  // was none.
  int error = 0;
  FileWork work;
  {
    py::gil_scoped_release released;
    if (stat(name.c_str(), &status) != 0) {
      // errno is copied at once, since taking the lock back at the end of the block may change it.
      error = errno;
    } else if (S_ISDIR(status.st_mode)) {
      // Python turns this number into IsADirectoryError.
      error = EISDIR;
    } else if (!S_ISREG(status.st_mode)) {
      // This value is no errno of the system: os_error() knows it and makes an OSError whose errno
      // is None.
      error = kNotRegularFile;
    } else {
      // The fixed name decides how the file is judged, while the real one serves only to open it.
      // AT_FDCWD makes a relative path count from the current directory, as it did for stat()
      // above.
      work =
          work_on_file(kHandedOver, status.st_size, options, FileLocation{AT_FDCWD, name.c_str()});
      // A file can pass stat() and still not open, for want of read permission for instance; its
      // error then takes the same way out as those above.
      if (work.judgement.outcome == FileJudgement::Outcome::unreadable)
        error = work.judgement.open_error;
    }
  }
  // The caller's own object is passed on, so the exception's filename is what was given to
  // check_file(), not the converted bytes.
  if (error != 0) raise_os_error(error, path);
  return make_result(work.judgement, options);
}

// Judging and mending happen in one stretch without the lock, and the Python values are made
// afterwards. Three ends are possible: a mended copy with its edits, a refusal with its reason, or
// neither, when the bytes needed no mending.
PyRepair repair(const py::object& data) {
  const HeldBytes held(data);
  CheckOptions options;
  options.repair = true;
  FileWork work;
  // An optional tells "no copy was made" from a copy that happens to be empty. It holds a C++
  // string because Python bytes cannot be made without the lock.
  std::optional<std::string> mended;
  {
    py::gil_scoped_release released;
    work = work_on_file(kHandedOver, static_cast<int64_t>(held.size()), options,
                        held_in_memory(held.bytes(), held.size()));
    // The edits are applied to a copy, so the caller's object, which may be a writable bytearray,
    // keeps its content. They belong to exactly the bytes that were judged just above.
    if (work.repair.state == RepairOutcome::State::mended)
      mended = apply_edits(std::string(held.bytes(), held.size()), work.repair.edits);
  }
  if (work.judgement.outcome == FileJudgement::Outcome::unreadable) {
    raise_os_error(work.judgement.open_error, py::none());
  }
  PyRepair made;
  // The result is made with default options, not with those that asked for the repair, since
  // repair() offers the caller no switches for problems, facts or fingerprint.
  made.result = make_result(work.judgement, CheckOptions{});
  if (mended) {
    made.data = py::bytes(*mended);
    // The edits go through the JSON text and back, so each dict has the fields that edits_json()
    // writes and no second list of them has to be kept here.
    made.edits = py::module_::import("json").attr("loads")(edits_json(work.repair.edits));
  } else if (work.repair.state == RepairOutcome::State::refused) {
    made.refused = text(work.repair.reason);
  }
  return made;
}

// The arguments are checked and converted before the Scan is made, so a bad one raises at the call
// of scan() and not at the first step of the loop. The unique_ptr hands the Scan to Python, which
// destroys it when the last reference to the iterator goes.
std::unique_ptr<Scan> scan(const py::args& paths, std::optional<int> jobs, std::optional<int> newer,
                           bool strict, bool quick, bool all, bool facts, bool duplicates,
                           bool archives) {
  RunOptions options = rules(strict, quick, all, facts, duplicates);
  options.archives = archives;
  if (jobs) {
    if (*jobs < 1) throw py::value_error("jobs must be at least 1");
    options.jobs = *jobs;
  }
  if (newer) {
    // The upper bound is that of the 16-bit field: 32768 would turn negative in the cast below.
    if (*newer < 1 || *newer > INT16_MAX)
      throw py::value_error("newer must be a number of days from 1 to 32767");
    options.newer_days = static_cast<int16_t>(*newer);
  }
  // Scan takes plain strings, so the Python paths are converted here, with the lock held and in
  // the order given.
  std::vector<std::string> arguments;
  for (const py::handle path : paths) arguments.push_back(system_path(path));
  return std::make_unique<Scan>(std::move(arguments), options);
}

// "korvex v1.6 (Feb 18 2000)" gives "1.6".
std::string version() {
  // In the example " v" stands at 6, so from is 8; the next space is at 11, and the 3 characters
  // between are "1.6". The line must contain " v"; if no space follows the number, the rest of the
  // line is taken.
  const std::string line = kVersionLine;
  const size_t from = line.find(" v") + 2;
  return line.substr(from, line.find(' ', from) - from);
}

}  // namespace

}  // namespace korvex::python

// The name must be the one the extension is imported by, since Python looks for PyInit_korvex in
// it. The classes are registered ahead of the functions that return them, so that pybind11 can
// write their Python names into the signatures it generates.
PYBIND11_MODULE(korvex, m) {
  using namespace korvex::python;
  m.doc() = R"(Checks Standard MIDI Files for damage, as the korvex program does.

Every verdict is the program's own for the same file: the same checks,
the same messages and codes, the same mended copies.

    check(data)        the Result for the bytes of a file
    check_file(path)   the Result for a file
    scan(*paths)       (path, Result) for every MIDI file the program would
                       check for those arguments, in its order
    repair(data)       a Repair: the mended bytes, or why there are none

The options, all keyword-only and False by default, are the program's:
strict (--strict, also what strict readers refuse), quick (-quick, the
header and the chunk framing only), all (--all, every problem, as
Result.problems), facts (--facts, what the file holds, as
Result.facts) and duplicates (--duplicates, the fingerprint of the file's
notes, as Result.fingerprint: files with the same notes have the same
one). scan() also takes archives (--archives, the members of tar, zip and
other archives, each named ARCHIVE/MEMBER). korvex lets go of the interpreter's lock while it reads:
Python threads check side by side.)";
  m.attr("__version__") = version();

  // None of the four classes is given a constructor, so Python code gets their objects from the
  // module and cannot make them itself. The message goes through text() because pybind11's own
  // conversion of a std::string raises on bytes that are not UTF-8. Empty optionals such as track
  // read as None.
  py::class_<PyProblem>(m, "Problem",
                        R"(One problem of a file, as the program's --json --all lists it.

severity   "error" or "warning"
code       the verdict code the problem has
message    what is wrong
place      "before_header", "header", "track" or "after_tracks"
track      the track, counted from 1, for a problem in a track; else None
offset     the byte of the file where the chunk or event begins
tick, ms   the track time of an event in a track; else None)")
      .def_readonly("severity", &PyProblem::severity)
      .def_readonly("code", &PyProblem::code)
      .def_property_readonly("message", [](const PyProblem& p) { return text(p.message); })
      .def_readonly("place", &PyProblem::place)
      .def_readonly("track", &PyProblem::track)
      .def_readonly("offset", &PyProblem::offset)
      .def_readonly("tick", &PyProblem::tick)
      .def_readonly("ms", &PyProblem::ms)
      .def("to_dict", &PyProblem::to_dict, "The problem as the --json object's fields.")
      .def("__repr__", &PyProblem::repr)
      .def(
          "__eq__",
          [](const PyProblem& a, const py::object& b) {
            // The type is tested first because the cast throws for a foreign object; comparing
            // with one gives False instead.
            return py::isinstance<PyProblem>(b) && a == b.cast<const PyProblem&>();
          },
          py::arg("other"));

  // The problems list is built anew at each access, so changing it leaves the Result as it was.
  // The facts are one stored Python object: the attribute cannot be set, but a change inside the
  // dict shows in later reads, in to_dict() and in comparisons.
  py::class_<PyResult>(m, "Result", R"(The verdict on one file, as the program's --json gives it.

verdict            "clean", "warning" or "error"
code, message      the verdict's code and message; None when clean
size               the file's size in bytes
problems           with all=True, every problem as a Problem (the first
                   100); else None
problems_omitted   with all=True, how many more there were; else None
facts              with facts=True, what the file holds, a dict as in
                   --facts --json (None for a file that has no header);
                   else None
fingerprint        with duplicates=True, the fingerprint of the file's
                   notes as 32 hexadecimal digits, as in --duplicates
                   --json (None for a file without notes); else None)")
      .def_property_readonly("verdict", &PyResult::verdict)
      .def_property_readonly("code", &PyResult::code_or_none)
      .def_property_readonly("message", &PyResult::message_or_none)
      .def_readonly("size", &PyResult::size)
      .def_property_readonly("problems", &PyResult::problems_or_none)
      .def_property_readonly("problems_omitted", &PyResult::omitted_or_none)
      .def_readonly("facts", &PyResult::facts)
      .def_readonly("fingerprint", &PyResult::fingerprint)
      .def("to_dict", &PyResult::to_dict,
           "The fields of the --json file object that belong to the file's bytes:\n"
           "size, verdict, code, message, and problems, problems_omitted, facts and\n"
           "fingerprint where they were asked for.")
      .def("__repr__", &PyResult::repr)
      .def(
          "__eq__",
          [](const PyResult& a, const py::object& b) {
            // As for Problem, a foreign object compares as unequal and does not raise.
            return py::isinstance<PyResult>(b) && a.equals(b.cast<const PyResult&>());
          },
          py::arg("other"));

  // Without an __eq__ of its own, a Repair equals only itself; compare its data or result instead.
  py::class_<PyRepair>(m, "Repair", R"(What repair() made of the bytes of a file.

data      the mended bytes; None when the bytes needed no mending or the
          mending was refused
edits     the edits that made them, each a dict as --repair --json gives
          them (action, offset, length, code, why, and field, old, new for
          a value set); [] without a copy
refused   why there is no copy of bytes that have a problem; else None
result    the Result of the bytes as they were)")
      .def_readonly("data", &PyRepair::data)
      .def_readonly("edits", &PyRepair::edits)
      .def_readonly("refused", &PyRepair::refused)
      .def_readonly("result", &PyRepair::result)
      .def("__repr__", &PyRepair::repr);

  // __iter__ returns the object itself, so a Scan can be walked once and a second loop goes on
  // where the first stopped. __exit__ returns None, so an exception raised inside a with block is
  // not swallowed.
  py::class_<Scan>(m, "Scan",
                   R"(The iterator scan() returns: (path, Result) or (path, OSError) pairs.

Leaving the loop early, close(), or the iterator going away stops the
walk and its threads.)")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Scan::next)
      .def("close", &Scan::close, "Stops the walk and its threads; nothing more is given.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](Scan& self, py::args) { self.close(); });

  // pybind11 pairs the py::arg entries with the C++ parameters by position, not by name. The
  // switches are all bool, so two entries in the wrong order would compile and quietly swap their
  // meaning; keep this order equal to that of check().
  m.def("check", &check, R"(The Result for `data`, the bytes of a file (bytes, bytearray or
memoryview), judged as a MIDI file whatever they hold.)",
        py::arg("data"), py::kw_only(), py::arg("strict") = false, py::arg("quick") = false,
        py::arg("all") = false, py::arg("facts") = false, py::arg("duplicates") = false);
  m.def("check_file", &check_file, R"(The Result for the file at `path` (str, bytes or os.PathLike),
judged as a MIDI file whatever its name, as check() judges its bytes.

Raises FileNotFoundError, PermissionError, IsADirectoryError and the other
OSErrors as Python's open() does; a name that is no regular file (a FIFO,
a device) is never opened: OSError with errno None, "not a regular file".)",
        py::arg("path"), py::kw_only(), py::arg("strict") = false, py::arg("quick") = false,
        py::arg("all") = false, py::arg("facts") = false, py::arg("duplicates") = false);
  // The paths are collected by py::args and get no py::arg of their own, so the entries start at
  // jobs, the second C++ parameter. None becomes an empty optional, which leaves the default of
  // RunOptions in force.
  m.def("scan", &scan,
        R"(scan(*paths, jobs=None, newer=None, strict=False, quick=False, all=False, facts=False,
     duplicates=False, archives=False)

Checks what the program would check for the arguments `paths` (files,
wildcard patterns such as "songs/*.mid", directories, searched to any
depth; none for the current directory) and yields (path, Result) for each
MIDI file in the program's order, or (path, OSError) for a file or
directory that cannot be read. Files are read by `jobs` threads (by
default one per processor, as the program); `newer` checks only files
dated within that many days, as -newer does. With archives=True the
members of archives are checked where they lie, as --archives does; an
archive that cannot be read on yields (path, OSError) with errno None and
"damaged archive: REASON". The groups of --duplicates are the caller's to
make from the fingerprints.)",
        py::kw_only(), py::arg("jobs") = py::none(), py::arg("newer") = py::none(),
        py::arg("strict") = false, py::arg("quick") = false, py::arg("all") = false,
        py::arg("facts") = false, py::arg("duplicates") = false, py::arg("archives") = false);
  m.def("repair", &repair, R"(Mends `data`, the bytes of a file (bytes, bytearray or memoryview), as
--repair mends a file: a Repair with the mended bytes and their edits, or
why there are none.)",
        py::arg("data"));
}

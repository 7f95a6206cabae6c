// scalebench: the index at scale. For each corpus (of growing size) it
// times, interleaved over the repetitions, the I/O floor, a full check, a
// first run on a new index and the re-check answered from that index (with
// one job and with the default, the latter beside find listing the same
// tree with every file's size, the least a cached re-check must do); then
// counts the re-check's system calls under strace and reports how the index
// spreads its paths (index_stats). Every figure is also given per file, so
// that growth with the collection is plain to see.
//
//   scalebench -korvex PATH -floor PATH -stats PATH -index PATH -find PATH
//              [-reps N] [-strace PATH] CORPUS...
//
// Children get /dev/null for their standard input, output and error. Peak
// resident memory is the child's own (wait4); the largest of the
// repetitions is shown.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Args = std::vector<std::string>;

struct Run {
  double seconds = 0;
  long peak_kb = 0;
};

double clock_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `args` with every standard stream on /dev/null except standard
// output, which goes to `out` when it names a file. Stops the benchmark when
// the child fails: a figure of a failed run means nothing.
Run spawn(const Args& args, const std::string& out = "") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const double start = clock_seconds();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (spawned != 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "scalebench: %s did not run to a normal end\n", args[0].c_str());
    std::exit(1);
  }
  return Run{clock_seconds() - start, usage.ru_maxrss};
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Measure {
  Measure(const char* label, Args args) : label(label), args(std::move(args)) {}

  const char* label;
  Args args;
  std::vector<double> seconds;
  long peak_kb = 0;

  double median() const {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

// The calls of one traced run, from strace's summary table: the total and
// the lines of the calls made at least once in ten files.
struct CallCount {
  long long total = 0;
  std::vector<std::pair<std::string, long long>> frequent;
};

CallCount count_calls(const std::string& summary, long files) {
  CallCount count;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // "% time, seconds, usecs/call, calls, [errors,] name"
    if (words.size() < 5 || words[0].find_first_not_of("0123456789.") != std::string::npos) {
      continue;
    }
    const long long calls = std::atoll(words[3].c_str());
    if (words.back() == "total") {
      count.total = calls;
    } else if (calls * 10 >= files) {
      count.frequent.emplace_back(words.back(), calls);
    }
  }
  return count;
}

struct Row {
  long files = 0;
  double floor = 0, full = 0, first = 0, cached = 0;      // seconds, one job
  double full_jobs = 0, first_jobs = 0, cached_jobs = 0;  // the default jobs
  double find = 0;                                        // find listing every file with its size
  long cached_peak_kb = 0;
  long long calls = -1;  // none counted
  long long index_bytes = 0;
};

struct Tools {
  std::string korvex, floor, stats, index, find, strace;
  int reps = 3;
};

long long file_size(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

double micros(double seconds, long files) { return seconds * 1e6 / static_cast<double>(files); }

Row measure_corpus(const Tools& tools, const std::string& corpus) {
  // One job, as the goals are set; then the same with the default jobs (the
  // index is asked on the main thread, the files' status is taken and every
  // other file read by the jobs).
  std::vector<Measure> measures = {
      {"(a) I/O floor, 64 KB reads", {tools.floor, corpus}},
      {"(b) korvex --jobs 1 DIR", {tools.korvex, "--jobs", "1", corpus}},
      {"(c) ... -f idx DIR, new index", {tools.korvex, "--jobs", "1", "-f", tools.index, corpus}},
      {"(d) ... -f idx DIR, cached", {tools.korvex, "--jobs", "1", "-f", tools.index, corpus}},
      {"(bn) korvex DIR, default jobs", {tools.korvex, corpus}},
      {"(cn) ... -f idx DIR, new index", {tools.korvex, "-f", tools.index + "n", corpus}},
      {"(dn) ... -f idx DIR, cached", {tools.korvex, "-f", tools.index + "n", corpus}},
      {"(f) find DIR -type f -printf '%s %p\\n'",
       {tools.find, corpus, "-type", "f", "-printf", "%s %p\n"}},
  };
  enum { a, b, c, d, bn, cn, dn, f };

  // Warm-up: the page cache, the directory and inode caches, the programs.
  const std::string counted = tools.index + ".out";
  spawn(measures[a].args, counted);
  Row row;
  row.files = std::atol(slurp(counted).c_str());
  spawn(measures[b].args);
  if (row.files == 0) {
    std::fprintf(stderr, "scalebench: no files under %s\n", corpus.c_str());
    std::exit(1);
  }
  for (int rep = 0; rep < tools.reps; ++rep) {
    unlink(tools.index.c_str());
    unlink((tools.index + "n").c_str());
    for (Measure& m : measures) {
      const Run run = spawn(m.args);
      m.seconds.push_back(run.seconds);
      m.peak_kb = std::max(m.peak_kb, run.peak_kb);
    }
  }
  row.floor = measures[a].median();
  row.full = measures[b].median();
  row.first = measures[c].median();
  row.cached = measures[d].median();
  row.cached_peak_kb = measures[d].peak_kb;
  row.full_jobs = measures[bn].median();
  row.first_jobs = measures[cn].median();
  row.cached_jobs = measures[dn].median();
  row.find = measures[f].median();
  unlink((tools.index + "n").c_str());
  row.index_bytes = file_size(tools.index);

  std::printf("\n== %ld files in %s; medians of %d interleaved repetitions\n", row.files,
              corpus.c_str(), tools.reps);
  std::printf("%-34s %9s %11s %10s\n", "measure", "wall s", "us a file", "peak RSS");
  for (const Measure& m : measures) {
    std::printf("%-34s %9.3f %11.2f %7.2f MB\n", m.label, m.median(), micros(m.median(), row.files),
                static_cast<double>(m.peak_kb) / 1024);
  }
  std::printf("index file %.1f MB\n", static_cast<double>(row.index_bytes) / 1e6);

  if (!tools.strace.empty()) {
    const std::string trace = tools.index + ".strace";
    spawn({tools.strace, "-c", "-f", "-o", trace, tools.korvex, "--jobs", "1", "-f", tools.index,
           corpus});
    const CallCount count = count_calls(slurp(trace), row.files);
    row.calls = count.total;
    std::printf("system calls of (d): %lld, %.2f a file; of them at least one in ten files:\n",
                count.total, static_cast<double>(count.total) / static_cast<double>(row.files));
    for (const auto& [name, calls] : count.frequent) {
      std::printf("  %-16s %10lld  %6.2f a file\n", name.c_str(), calls,
                  static_cast<double>(calls) / static_cast<double>(row.files));
    }
    unlink(trace.c_str());
  }
  spawn({tools.stats, tools.index}, counted);
  std::printf("%s", slurp(counted).c_str());
  unlink(counted.c_str());
  unlink(tools.index.c_str());
  return row;
}

void print_table(const std::vector<Row>& rows) {
  std::printf("\n== the index at scale: microseconds a file (wall-clock medians)\n");
  std::printf("%9s %7s %7s %7s %7s %7s %7s %7s %7s %6s %6s %6s %6s %6s %10s %10s\n", "files", "(a)",
              "(b)", "(c)", "(d)", "(bn)", "(cn)", "(dn)", "(f)", "d/a", "d/b", "c/b", "cn/bn",
              "dn/f", "calls/file", "d RSS-idx");
  for (const Row& r : rows) {
    char calls[16] = "-";
    if (r.calls >= 0) {
      std::snprintf(calls, sizeof calls, "%.2f",
                    static_cast<double>(r.calls) / static_cast<double>(r.files));
    }
    std::printf(
        "%9ld %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %6.2f %6.3f %6.2f %6.2f %6.2f %10s "
        "%7.2f MB\n",
        r.files, micros(r.floor, r.files), micros(r.full, r.files), micros(r.first, r.files),
        micros(r.cached, r.files), micros(r.full_jobs, r.files), micros(r.first_jobs, r.files),
        micros(r.cached_jobs, r.files), micros(r.find, r.files), r.cached / r.floor,
        r.cached / r.full, r.first / r.full, r.first_jobs / r.full_jobs, r.cached_jobs / r.find,
        calls,
        (static_cast<double>(r.cached_peak_kb) * 1024 - static_cast<double>(r.index_bytes)) /
            (1024 * 1024));
  }
  if (rows.size() > 1) {
    double low = 0, high = 0;
    for (const Row& r : rows) {
      const double cost = micros(r.cached, r.files);
      low = low == 0 ? cost : std::min(low, cost);
      high = std::max(high, cost);
    }
    std::printf("cost of a cached file: largest / smallest %.2f (goal <= 1.25)\n", high / low);
  }
  std::printf(
      "goals (one job): d/a <= 1 at 200,000 files and more, d/b <= 0.1, c/b <= 1.1, "
      "peak RSS of (d) <= 8 MB + the index file; default jobs: dn/f <= 1\n");
}

int usage() {
  std::fprintf(stderr,
               "usage: scalebench -korvex PATH -floor PATH -stats PATH -index PATH -find PATH "
               "[-reps N] [-strace PATH] CORPUS...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Tools tools;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "-korvex") {
      tools.korvex = value;
    } else if (option == "-floor") {
      tools.floor = value;
    } else if (option == "-stats") {
      tools.stats = value;
    } else if (option == "-index") {
      tools.index = value;
    } else if (option == "-find") {
      tools.find = value;
    } else if (option == "-strace") {
      tools.strace = value;
    } else if (option == "-reps") {
      tools.reps = std::atoi(value.c_str());
    } else {
      return usage();
    }
  }
  if (i >= argc || tools.korvex.empty() || tools.floor.empty() || tools.stats.empty() ||
      tools.index.empty() || tools.find.empty() || tools.reps < 1) {
    return usage();
  }
  std::vector<Row> rows;
  for (; i < argc; ++i) {
    rows.push_back(measure_corpus(tools, argv[i]));
    std::fflush(stdout);
  }
  print_table(rows);
  return 0;
}

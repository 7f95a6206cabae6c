// runbench: times korvex against the I/O floor on one corpus, the runs
// interleaved so that every measure sees the same machine state.
//
//   runbench -korvex PATH -floor PATH -index PATH [-reps N]
//            [-tiny DIR] [-empty DIR] [-peer PATH -peerlist FILE] CORPUS
//
// Every repetition runs, in this order: the floor with 64 KB and with 1 KB
// reads and with 64 KB reads on one thread per processor; korvex without an
// index with 1, 2, 4, 8 and 64 jobs and the default (one a processor); the
// same split by hand, one single-job korvex per top directory, as many at
// once as there are processors (xargs -P); the default and 8 jobs while
// three other processes keep a processor busy each; korvex on a new index,
// korvex again on that index (every file answered from it) and korvex
// -quick, each with one job and the default; with -tiny and -empty, one job
// and the default on those trees; with -peer, then the peer parser's driver
// over the list of the corpus's files, a timing baseline for the full check
// with one job. Children get /dev/null for their standard input, output and
// error. Wall time is taken around each child; peak resident memory is the
// child's own (wait4), and so is the processor time its main thread took
// (read from the exited child before it is reaped), given per file.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Sample {
  double seconds = 0;
  double user = 0;
  double system = 0;
  long peak_kb = 0;
  double main_seconds = -1;  // the main thread's processor time, when known
};

struct Measure {
  Measure(const char* label, std::vector<std::string> argv, bool new_index = false)
      : label(label), argv(std::move(argv)), new_index(new_index) {}

  const char* label;
  std::vector<std::string> argv;
  bool new_index;  // the index file is removed before each run
  long files = 0;  // in the tree it checks
  int busy = 0;    // processes kept busy beside it
  std::vector<Sample> samples;
};

// The processor time of the main thread of `child`, which has exited and
// is not yet reaped: its scheduler's count of nanoseconds on a processor.
double main_thread_seconds(pid_t child) {
  const std::string path =
      "/proc/" + std::to_string(child) + "/task/" + std::to_string(child) + "/schedstat";
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return -1;
  unsigned long long nanoseconds = 0;
  const bool read = std::fscanf(in, "%llu", &nanoseconds) == 1;
  std::fclose(in);
  return read ? static_cast<double>(nanoseconds) * 1e-9 : -1;
}

// Processes that do nothing but keep a processor busy, as other programs
// of a shared machine do.
std::vector<pid_t> start_busy(int count) {
  std::vector<pid_t> busy;
  for (int i = 0; i < count; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      volatile unsigned long spin = 0;
      for (;;) spin = static_cast<unsigned long>(spin) + 1;
    }
    if (child > 0) busy.push_back(child);
  }
  return busy;
}

void stop_busy(const std::vector<pid_t>& busy) {
  for (pid_t child : busy) kill(child, SIGKILL);
  for (pid_t child : busy) waitpid(child, nullptr, 0);
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

// Runs argv with standard output to `out` (or /dev/null when -1).
Sample run(const std::vector<std::string>& argv, int out = -1) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const double start = now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(out >= 0 ? out : null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  siginfo_t exited{};
  double main_seconds = -1;
  if (child > 0 && waitid(P_PID, static_cast<id_t>(child), &exited, WEXITED | WNOWAIT) == 0) {
    main_seconds = main_thread_seconds(child);
  }
  if (child < 0 || wait4(child, &status, 0, &usage) != child) {
    std::perror("runbench: cannot run a child");
    std::exit(1);
  }
  Sample s;
  s.seconds = now() - start;
  s.user = seconds_of(usage.ru_utime);
  s.system = seconds_of(usage.ru_stime);
  s.peak_kb = usage.ru_maxrss;
  s.main_seconds = main_seconds;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "runbench: %s failed (status %d)\n", argv[0].c_str(), status);
    std::exit(1);
  }
  return s;
}

// Runs argv and returns what it wrote on standard output.
std::string capture(const std::vector<std::string>& argv) {
  char name[] = "/tmp/runbench-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    std::perror("runbench: mkstemp");
    std::exit(1);
  }
  unlink(name);
  run(argv, fd);
  std::string text;
  char block[4096];
  ssize_t got;
  lseek(fd, 0, SEEK_SET);
  while ((got = read(fd, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(got));
  close(fd);
  return text;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename F>
double median_of(const Measure& m, F field) {
  std::vector<double> values;
  for (const Sample& s : m.samples) values.push_back(field(s));
  return median(values);
}

long peak_of(const Measure& m) {
  long peak = 0;
  for (const Sample& s : m.samples) peak = std::max(peak, s.peak_kb);
  return peak;
}

int usage() {
  std::fprintf(stderr,
               "usage: runbench -korvex PATH -floor PATH -index PATH [-reps N]"
               " [-tiny DIR] [-empty DIR] [-peer PATH -peerlist FILE] CORPUS\n");
  return 2;
}

// The peer parser's driver as one more measure, when there is one.
void add_peer(std::vector<Measure>& measures, const std::string& peer,
              const std::string& peerlist) {
  if (peer.empty()) return;
  measures.push_back({"(p)  minimidi driver, same files", {peer, peerlist}});
}

// korvex's full check against the peer's full parse, side by side.
void print_peer_ratio(const std::vector<Measure>& measures, size_t full_check) {
  if (measures.size() <= full_check + 1 || measures.back().label[1] != 'p') return;
  auto wall = [](const Measure& m) {
    return median_of(m, [](const Sample& s) { return s.seconds; });
  };
  std::printf("        b/p %.2f: korvex's full check over minimidi's (goal <= 0.5, 0.67 counts)\n",
              wall(measures[full_check]) / wall(measures.back()));
}

}  // namespace

int main(int argc, char** argv) {
  std::string korvex, floor, index, peer, peerlist, tiny, empty;
  int reps = 5;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    const std::string option = argv[i];
    if (option == "-korvex")
      korvex = argv[i + 1];
    else if (option == "-floor")
      floor = argv[i + 1];
    else if (option == "-index")
      index = argv[i + 1];
    else if (option == "-reps")
      reps = std::atoi(argv[i + 1]);
    else if (option == "-tiny")
      tiny = argv[i + 1];
    else if (option == "-empty")
      empty = argv[i + 1];
    else if (option == "-peer")
      peer = argv[i + 1];
    else if (option == "-peerlist")
      peerlist = argv[i + 1];
    else
      return usage();
  }
  if (i + 1 != argc || korvex.empty() || floor.empty() || index.empty() || reps < 1 ||
      peer.empty() != peerlist.empty()) {
    return usage();
  }
  const std::string corpus = argv[i];

  cpu_set_t mask;
  CPU_ZERO(&mask);
  const int processors = sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask) : 1;
  const std::string n = std::to_string(processors);
  const std::string one = "--jobs=1";
  const std::string copies = index + ".copies";
  const std::string page = index + ".report.html";
  // The hand split: every top directory of the corpus by a korvex of its own.
  const std::string split = "find '" + corpus + "' -mindepth 1 -maxdepth 1 -type d -print0 | " +
                            "xargs -0 -P " + n + " -n 1 '" + korvex + "' " + one;
  std::vector<Measure> measures = {
      {"(a)  I/O floor, 64 KB reads", {floor, corpus}},
      {"(a1) I/O floor, 1 KB reads", {floor, "-b", "1024", corpus}},
      {"(aN) I/O floor, 64 KB, N threads", {floor, "-j", n, corpus}},
      {"(b)  korvex --jobs 1 DIR", {korvex, one, corpus}},
      {"(b2) korvex --jobs 2 DIR", {korvex, "--jobs=2", corpus}},
      {"(b4) korvex --jobs 4 DIR", {korvex, "--jobs=4", corpus}},
      {"(b8) korvex --jobs 8 DIR", {korvex, "--jobs=8", corpus}},
      {"(b64) korvex --jobs 64 DIR", {korvex, "--jobs=64", corpus}},
      {"(bN) korvex DIR (default jobs)", {korvex, corpus}},
      {"(h)  by hand: top dirs, xargs -P N", {"/bin/sh", "-c", split}},
      {"(bB) korvex DIR, 3 busy processes", {korvex, corpus}},
      {"(b8B) --jobs 8 DIR, 3 busy processes", {korvex, "--jobs=8", corpus}},
      {"(c)  korvex --jobs 1 -f idx, new", {korvex, one, "-f", index, corpus}, true},
      {"(d)  korvex --jobs 1 -f idx, cached", {korvex, one, "-f", index, corpus}},
      {"(cN) korvex -f idx DIR, new", {korvex, "-f", index, corpus}, true},
      {"(dN) korvex -f idx DIR, cached", {korvex, "-f", index, corpus}},
      {"(e)  korvex --jobs 1 -quick DIR", {korvex, one, "-quick", corpus}},
      {"(eN) korvex -quick DIR", {korvex, "-quick", corpus}},
      // The damaged files get copies, written again at every repetition.
      {"(r)  korvex --jobs 1 --repair C DIR", {korvex, one, "--repair", copies, corpus}},
      {"(rN) korvex --repair C DIR", {korvex, "--repair", copies, corpus}},
      {"(s)  korvex --jobs 1 --strict DIR", {korvex, one, "--strict", corpus}},
      {"(sN) korvex --strict DIR", {korvex, "--strict", corpus}},
      {"(f)  korvex --jobs 1 --facts DIR", {korvex, one, "--facts", corpus}},
      {"(fN) korvex --facts DIR", {korvex, "--facts", corpus}},
      // The page is written again at every repetition.
      {"(p)  korvex --jobs 1 --report P DIR", {korvex, one, "--report", page, corpus}},
      {"(pN) korvex --report P DIR", {korvex, "--report", page, corpus}},
      {"(u)  korvex --jobs 1 --duplicates DIR", {korvex, one, "--duplicates", corpus}},
      {"(uN) korvex --duplicates DIR", {korvex, "--duplicates", corpus}},
  };
  enum { a, a1, aN, b, b2, b4, b8, b64, bN, h, bB, b8B, c, d, cN, dN, e, eN, r, rN, s, sN, f, fN };
  enum { p = fN + 1, pN, u, uN };
  measures[bB].busy = measures[b8B].busy = 3;
  // Trees whose files cost little to read: one job against the default.
  auto add_tree = [&](const std::string& tree, const char* one_label, const char* default_label) {
    if (tree.empty()) return -1;
    measures.push_back({one_label, {korvex, one, tree}});
    measures.push_back({default_label, {korvex, tree}});
    return static_cast<int>(measures.size()) - 2;
  };
  const int t = add_tree(tiny, "(t)  korvex --jobs 1 TINY", "(tN) korvex TINY (default jobs)");
  const int z = add_tree(empty, "(z)  korvex --jobs 1 EMPTY", "(zN) korvex EMPTY (default jobs)");
  add_peer(measures, peer, peerlist);

  // Warm-up: the page cache, the directory and inode caches, the programs.
  long files = 0;
  long long bytes = 0;
  std::sscanf(capture(measures[a].argv).c_str(), "%ld %lld", &files, &bytes);
  const std::string verdicts = capture(measures[b].argv);
  run(measures[a].argv);
  if (files == 0) {
    std::fprintf(stderr, "runbench: no files under %s\n", corpus.c_str());
    return 1;
  }
  for (Measure& m : measures) m.files = files;
  for (int first : {t, z}) {
    if (first < 0) continue;
    long tree_files = 0;
    long long tree_bytes = 0;
    std::sscanf(capture({floor, measures[first].argv.back()}).c_str(), "%ld %lld", &tree_files,
                &tree_bytes);
    run(measures[first].argv);
    measures[first].files = measures[first + 1].files = tree_files;
  }

  for (int rep = 0; rep < reps; ++rep) {
    for (Measure& m : measures) {
      if (m.new_index) unlink(index.c_str());
      const std::vector<pid_t> busy = start_busy(m.busy);
      m.samples.push_back(run(m.argv));
      stop_busy(busy);
    }
  }
  unlink(index.c_str());

  const double megabytes = static_cast<double>(bytes) / 1e6;
  std::printf("corpus: %ld files, %.1f MB (%.1f KB a file); korvex reports %ld of them\n", files,
              megabytes, megabytes * 1000 / files,
              static_cast<long>(std::count(verdicts.begin(), verdicts.end(), '\n')));
  if (t >= 0) std::printf("TINY: %ld files of 65 bytes\n", measures[t].files);
  if (z >= 0) std::printf("EMPTY: %ld empty files\n", measures[z].files);
  std::printf(
      "medians of %d interleaved repetitions; peak RSS is the largest seen; main is the\n"
      "processor time of korvex's main thread per file\n\n",
      reps);
  std::printf("%-38s %9s %9s %9s %10s %9s %9s %9s\n", "measure", "wall s", "user s", "sys s",
              "files/s", "MB/s", "peak RSS", "main us");
  for (const Measure& m : measures) {
    const double wall = median_of(m, [](const Sample& s) { return s.seconds; });
    const double main_seconds = median_of(m, [](const Sample& s) { return s.main_seconds; });
    char main_cost[32] = "-";
    if (m.argv[0] == korvex && main_seconds >= 0) {
      std::snprintf(main_cost, sizeof main_cost, "%.2f", main_seconds * 1e6 / m.files);
    }
    std::printf("%-38s %9.3f %9.3f %9.3f %10.0f %9.1f %6.2f MB %9s\n", m.label, wall,
                median_of(m, [](const Sample& s) { return s.user; }),
                median_of(m, [](const Sample& s) { return s.system; }), m.files / wall,
                megabytes / wall, peak_of(m) / 1024.0, main_cost);
  }
  auto wall = [&](int k) {
    return median_of(measures[k], [](const Sample& s) { return s.seconds; });
  };
  std::printf("\nN = %d processors\n", processors);
  std::printf(
      "ratios: b/a %.2f (goal <= 6)   c/b %.2f   d/b %.3f (goal <= 0.1)   d/a %.2f (goal <= 1)\n",
      wall(b) / wall(a), wall(c) / wall(b), wall(d) / wall(b), wall(d) / wall(a));
  std::printf(
      "        a1/a %.2f   e/a %.2f (goal <= 2)   e/b %.2f   a/aN %.2f (the floor's own "
      "speed-up)\n",
      wall(a1) / wall(a), wall(e) / wall(a), wall(e) / wall(b), wall(a) / wall(aN));
  std::printf("speed-up over one job: b/b2 %.2f   b/b4 %.2f   b/b8 %.2f (goal >= 6)   b/bN %.2f\n",
              wall(b) / wall(b2), wall(b) / wall(b4), wall(b) / wall(b8), wall(b) / wall(bN));
  std::printf("        c/cN %.2f   e/eN %.2f   dN/d %.2f (cached, goal <= 1)\n", wall(c) / wall(cN),
              wall(e) / wall(eN), wall(dN) / wall(d));
  std::printf("default against the N-thread floor: bN/aN %.2f (goal <= 6 with N >= 8)\n",
              wall(bN) / wall(aN));
  const double fastest = std::min({wall(b2), wall(b4), wall(b8), wall(b64)});
  std::printf(
      "default against the fastest --jobs: bN/min(b2..b64) %.2f (goal <= 1)   "
      "against the hand split: bN/h %.2f (goal <= 1)\n",
      wall(bN) / fastest, wall(bN) / wall(h));
  std::printf("beside 3 busy processes: bB/b8B %.2f (goal <= 1)\n", wall(bB) / wall(b8B));
  if (t >= 0) std::printf("tiny files: tN/t %.2f (goal <= 1)\n", wall(t + 1) / wall(t));
  if (z >= 0) std::printf("empty files: zN/z %.2f (goal <= 1)\n", wall(z + 1) / wall(z));
  std::printf("peak RSS: --jobs 1 %.2f MB, 8 %.2f MB, 64 %.2f MB (goal < 16 MB)\n",
              peak_of(measures[b]) / 1024.0, peak_of(measures[b8]) / 1024.0,
              peak_of(measures[b64]) / 1024.0);
  std::printf(
      "--repair over the plain check: r/b %.2f   rN/bN %.2f (goal <= 1 with nothing to "
      "mend)\n",
      wall(r) / wall(b), wall(rN) / wall(bN));
  std::printf("--strict over the plain check: s/b %.2f   sN/bN %.2f (goal <= 1.1)\n",
              wall(s) / wall(b), wall(sN) / wall(bN));
  std::printf("--facts over the plain check: f/b %.2f (goal <= 1.25)   fN/bN %.2f\n",
              wall(f) / wall(b), wall(fN) / wall(bN));
  std::printf("--report over the plain check: p/b %.2f   pN/bN %.2f (goal <= 1.05)\n",
              wall(p) / wall(b), wall(pN) / wall(bN));
  std::printf("--duplicates over the plain check: u/b %.2f (goal <= 1.3)   uN/bN %.2f\n",
              wall(u) / wall(b), wall(uN) / wall(bN));
  print_peer_ratio(measures, b);
  return 0;
}

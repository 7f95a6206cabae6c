// The reports a script or a user reads: --all after the verdict lines,
// --json parsed by a real JSON parser, and the --status endings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "run/e2e_support.h"

namespace korvex_e2e {
namespace {

// Runs the program on small MIDI files in a fresh temporary directory and checks its standard
// output, standard error and exit status. Tests about stored verdicts first fill an index with one
// run under -f, then ask again with the same index, so the order of their runs matters. Two of the
// JSON tests save the captured output to a file and hand it to a Python script held here as a
// string, whose result then decides the test. Those two are skipped where python3 is missing, and
// the corpus one also where there is no corpus.
TEST(AllOption, ListsEveryProblemAfterItsVerdictLine) {
  TempDir dir;
  dir.write("broken.mid", broken_events_midi());
  dir.write("clean.mid", clean_midi());
  dir.write("garbage.mid", trailing_garbage_midi());
  const std::vector<std::string> files = {"broken.mid", "clean.mid", "garbage.mid"};
  std::vector<std::string> args = {"--all"};
  args.insert(args.end(), files.begin(), files.end());
  const RunResult r = korvex(dir, args);
  EXPECT_EQ(r.out,
            "broken.mid: illegal midi command 3C [Error(8)]\n"
            "  track 1, byte 23 (0x17), tick 0, 0 ms: error: illegal midi command 3C [8]\n"
            "garbage.mid: 10 bytes garbage at end of file [Warning(-10)]\n"
            "  after the last track, byte 34 (0x22): warning: 10 bytes garbage at end of file "
            "[-10]\n");
  EXPECT_EQ(r.err, korvex(dir, files).err) << "standard error as without --all";
  EXPECT_EQ(r.status, 0);
}

// The first run fills the index. Under --all a file with a message needs its problems listed with
// their places, so garbage.mid is read again, while clean.mid has nothing to list and its stored
// verdict is enough.
TEST(AllOption, ReadsAgainACachedFileThatHasAMessage) {
  TempDir dir;
  dir.write("songs/clean.mid", clean_midi());
  dir.write("songs/garbage.mid", trailing_garbage_midi());
  ASSERT_EQ(korvex(dir, {"-f", "idx", "songs"}).status, 0);

  const RunResult r = korvex(dir, {"--all", "-f", "idx", "songs"});
  EXPECT_EQ(r.out,
            "songs/garbage.mid: 10 bytes garbage at end of file [Warning(-10)]\n"
            "  after the last track, byte 34 (0x22): warning: 10 bytes garbage at end of file "
            "[-10]\n");
  // This is the second --all run over the same index, so it also shows that the reading forced by
  // the first one does not make garbage.mid count as cached for the next --all.
  EXPECT_EQ(json_file_paths(korvex(dir, {"--json", "--all", "-f", "idx", "songs"}).out, true),
            std::vector<std::string>{"songs/garbage.mid"})
      << "the file with a message read again, the clean one answered from the index";

  // Without --all the stored verdicts are enough again: the readings above left both entries
  // usable, hence two files and a cached count of 2.
  const RunResult json = korvex(dir, {"--json", "-f", "idx", "songs"});
  EXPECT_NE(json.out.find("\"path\":\"songs/clean.mid\",\"size\":34,\"verdict\":\"clean\","
                          "\"code\":null,\"message\":null,\"cached\":true}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"cached\":2,"), std::string::npos) << "both answered from the index";
}

// Prints, for every line of a JSON Lines file, what a script would take
// from it; fails on any line that is not a JSON object.
const char kReadJsonLines[] = R"(
import base64, json, sys
for line in open(sys.argv[1], 'rb').read().decode('utf-8').split('\n')[:-1]:
    o = json.loads(line)
    if o['type'] == 'file':
        raw = base64.b64decode(o['path_bytes']) if 'path_bytes' in o else o['path'].encode()
        assert ('path_bytes' in o) == (o['path'].encode() != raw)
        where = [(p['place'], p['track'], p['offset'], p['tick'], p['ms'], p['code'])
                 for p in o['problems']]
        print('file', raw, o['size'], o['verdict'], o['code'], o['message'], where)
    elif o['type'] == 'summary':
        assert o['elapsed_seconds'] >= 0
        del o['elapsed_seconds']
        print(sorted(o.items()))
    else:
        print(o)
)";

// The two names that are not UTF-8 must come with path_bytes and the other five without it, which
// the script asserts by comparing the encoded path with the raw bytes. The expected text is then
// built here by hand, so that a path must come back byte for byte.
TEST(JsonOption, EveryLineParsesWhateverThePathHolds) {
  TempDir dir;
  struct Named {
    std::string name;
    std::string content;
    std::string seen;  // what the parser shows of the file's verdict
  };
  // These strings follow the script's print call: size, verdict, code, message, then the list of
  // problems as Python shows it. JSON null becomes None, and each tuple is place, track, offset,
  // tick, ms and code, so the garbage after the tracks has an offset, 34, but no track or time.
  const std::string clean = "34 clean None None []";
  const std::string garbage =
      "44 warning -10 10 bytes garbage at end of file [('after_tracks', None, 34, None, None, "
      "-10)]";
  const std::string broken = "29 error 8 illegal midi command 3C [('track', 1, 23, 0, 0, 8)]";
  // A hex escape in C++ takes every hex digit after it, so the dot that follows \x1f, \xe9 and
  // \xfe also ends the escape. A name with a letter from a to f there would need its literal
  // split.
  std::vector<Named> files = {
      {"quote\".mid", clean_midi(), clean},
      {"back\\slash.mid", trailing_garbage_midi(), garbage},
      {"new\nline.mid", broken_events_midi(), broken},
      {"tab\t\x01\x1f.mid", clean_midi(), clean},
      {"latin1-\xe9.mid", trailing_garbage_midi(), garbage},
      {"\xff\xfe.mid", broken_events_midi(), broken},
      {"utf8-\xc3\xa9\xe2\x82\xac.mid", clean_midi(), clean},
  };
  for (const Named& f : files) dir.write("songs/" + f.name, f.content);
  // The expected lines must stand in the order of the report, which is by name. std::string
  // compares its characters as unsigned, so the name that begins with 0xFF sorts last, after the
  // ASCII ones.
  std::sort(files.begin(), files.end(),
            [](const Named& a, const Named& b) { return a.name < b.name; });

  const RunResult r = korvex(dir, {"--json", "--all", "songs"});
  ASSERT_EQ(r.status, 0);
  dir.write("out.jsonl", r.out);
  dir.write("read.py", kReadJsonLines);
  const RunResult parsed = test_support::run_program(
      "/usr/bin/env", {"python3", dir / "read.py", dir / "out.jsonl"}, dir.path());
  // env ends with 127 when it cannot find the command, so only a missing python3 skips the test. A
  // line that does not parse or a failed assert gives another status and fails below.
  if (parsed.status == 127) GTEST_SKIP() << "no python3";
  ASSERT_EQ(parsed.status, 0) << parsed.err;

  std::string expected;
  for (const Named& f : files) {
    // Python shows the path's bytes as a bytes literal.
    std::string literal = "b'songs/";
    // The loop variable is unsigned so that 0xE9 is 233 and prints as \xe9. As a signed char it
    // would be negative and be widened to more digits. Only the escapes these names need are
    // handled: a name with a carriage return or a single quote would need a branch of its own, as
    // Python writes those differently.
    for (unsigned char c : f.name) {
      char escaped[8];
      if (c == '\\') {
        literal += "\\\\";
      } else if (c == '\n') {
        literal += "\\n";
      } else if (c == '\t') {
        literal += "\\t";
      } else if (c < 0x20 || c >= 0x7F) {
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        literal += escaped;
      } else {
        literal += static_cast<char>(c);
      }
    }
    expected += "file " + literal + "' " + f.seen + "\n";
  }
  // The seven files are three clean, two with garbage and two broken. The script drops
  // elapsed_seconds before printing, since it differs from run to run.
  expected +=
      "[('cached', 0), ('clean', 3), ('errors', 2), ('files', 7), ('type', 'summary'), "
      "('unreadable', 0), ('warnings', 2)]\n";
  EXPECT_EQ(parsed.out, expected);
}

TEST(JsonOption, ProgressStaysOnStandardError) {
  TempDir dir;
  dir.write("a.mid", trailing_garbage_midi());
  const RunResult r = korvex(dir, {"--json", "a.mid"});
  EXPECT_EQ(r.err, korvex(dir, {"a.mid"}).err);
  // With no newline in the output, npos + 1 wraps to 0 and the substring is empty, so the
  // comparison fails instead of throwing.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "{\"type\":\"file\",\"path\":\"a.mid\",\"size\":44,\"verdict\":\"warning\","
            "\"code\":-10,\"message\":\"10 bytes garbage at end of file\",\"cached\":false}\n");
  // The summary has to start right after the first newline, with nothing between it and the file's
  // object. The text stops before the elapsed time, whose value cannot be foretold.
  EXPECT_EQ(r.out.find("{\"type\":\"summary\",\"files\":1,\"clean\":0,\"warnings\":1,"
                       "\"errors\":0,\"cached\":0,\"unreadable\":0,\"elapsed_seconds\":"),
            r.out.find('\n') + 1)
      << r.out;
}

// Checks that every line is one JSON object of a known type, with the fields
// of its type, and that the summary counts the file objects.
const char kCheckJsonLines[] = R"(
import json, sys
files = 0
lines = open(sys.argv[1], 'rb').read().decode('utf-8').split('\n')
assert lines[-1] == ''
for line in lines[:-1]:
    o = json.loads(line)
    if o['type'] == 'file':
        files += 1
        assert isinstance(o['path'], str) and isinstance(o['size'], int)
        assert o['verdict'] in ('clean', 'warning', 'error')
        assert (o['verdict'] == 'clean') == (o['message'] is None) == (o['code'] is None)
        for p in o.get('problems', []):
            assert p['severity'] in ('error', 'warning') and isinstance(p['offset'], int)
            assert (p['place'] == 'track') == (p['track'] is not None)
    elif o['type'] == 'error':
        assert isinstance(o['message'], str)
    else:
        assert o['type'] == 'summary' and line is lines[-2]
        assert o['files'] == files == o['clean'] + o['warnings'] + o['errors']
print(files)
)";

TEST(JsonOption, EveryLineOverTheSharedCorpusParses) {
  if (!std::filesystem::is_directory(KORVEX_SHARED_CORPUS)) GTEST_SKIP() << "no shared corpus";
  TempDir dir;
  dir.write("check.py", kCheckJsonLines);
  // The first round passes --json twice and so runs without --all; the second adds --all, which
  // brings the problems lists under the script's checks.
  for (const char* all : {"--json", "--all"}) {
    SCOPED_TRACE(all);
    const RunResult r = korvex(dir, {"--json", all, KORVEX_SHARED_CORPUS});
    ASSERT_EQ(r.status, 0);
    dir.write("out.jsonl", r.out);
    const RunResult parsed = test_support::run_program(
        "/usr/bin/env", {"python3", dir / "check.py", dir / "out.jsonl"}, dir.path());
    if (parsed.status == 127) GTEST_SKIP() << "no python3";
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    // The script prints only its count of file objects. The lower bound keeps the test from
    // passing on a corpus directory that is there but nearly empty.
    EXPECT_GT(std::stoi(parsed.out), 1000) << "the corpus holds over a thousand MIDI files";
  }
}

struct StatusCase {
  std::vector<std::string> args;
  int status;
};

TEST(StatusOption, TellsTheWorstVerdict) {
  TempDir dir;
  dir.write("clean.mid", clean_midi());
  dir.write("garbage.mid", trailing_garbage_midi());
  dir.write("broken.mid", broken_events_midi());
  dir.write("notes.txt", "not a MIDI file at all, and not named like one");
  // A warning ends the run with 2 and an error with 3, and the worst verdict wins wherever it
  // stands: garbage, broken, clean gives 3 although the last file is clean.
  const StatusCase kCases[] = {
      {{"--status", "clean.mid"}, 0},
      {{"--status", "clean.mid", "notes.txt"}, 0},  // a skipped file counts for nothing
      {{"--status", "clean.mid", "garbage.mid"}, 2},
      {{"--status", "garbage.mid", "broken.mid", "clean.mid"}, 3},
      {{"--status", "--json", "broken.mid"}, 3},
      {{"garbage.mid", "broken.mid"}, 0},  // without --status, as ever
      {{"--status", "-h"}, 1},
      // A name that matches nothing is a file that cannot be opened; a
      // pattern that matches nothing is no finding.
      {{"--status", "nothing-here.mid"}, 3},
      {{"--status", "clean.mid", "none*.mid"}, 0},
  };
  for (const StatusCase& c : kCases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(korvex(dir, c.args).status, c.status);
  }
}

TEST(StatusOption, CountsCachedVerdicts) {
  TempDir dir;
  dir.write("garbage.mid", trailing_garbage_midi());
  ASSERT_EQ(korvex(dir, {"-f", "idx", "garbage.mid"}).status, 0);
  const RunResult r = korvex(dir, {"--status", "-f", "idx", "garbage.mid"});
  EXPECT_EQ(r.err, "");
  // Only the JSON output tells whether a verdict came from the index, so a further run is made to
  // show that garbage.mid is not read again. The 2 expected below therefore has to come from a
  // stored warning.
  EXPECT_TRUE(
      json_file_paths(korvex(dir, {"--json", "-f", "idx", "garbage.mid"}).out, true).empty())
      << "answered from the index";
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace korvex_e2e

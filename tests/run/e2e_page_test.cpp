// --report as a user meets it: the page is written besides everything the
// run prints as usual, which stays byte for byte, and a page that cannot be
// written is told after that output and fails the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/e2e_support.h"

namespace korvex_e2e {
namespace {

void write_songs(const TempDir& dir) {
  dir.write("songs/clean.mid", clean_midi());
  dir.write("songs/garbage.mid", trailing_garbage_midi());
  dir.write("songs/<script>.mid", broken_events_midi());
}

TEST(ReportPage, LeavesWhatTheRunPrintsAsItIs) {
  TempDir dir;
  write_songs(dir);
  const std::vector<std::vector<std::string>> kRuns = {
      {"songs", "missing.mid"},
      {"--json", "--all", "songs", "missing.mid"},
      {"--status", "--jobs", "1", "songs"},
  };
  for (const std::vector<std::string>& args : kRuns) {
    SCOPED_TRACE(args[0]);
    const RunResult plain = korvex(dir, args);
    for (const char* option : {"--report=page.html", "--report"}) {
      std::vector<std::string> with = {option};
      if (option[8] == '\0') with.push_back("page.html");
      with.insert(with.end(), args.begin(), args.end());
      std::filesystem::remove(dir / "page.html");
      const RunResult r = korvex(dir, with);
      if (args[0] == "--json") {
        EXPECT_EQ(r.out.substr(0, r.out.find("\"elapsed_seconds\"")),
                  plain.out.substr(0, plain.out.find("\"elapsed_seconds\"")));
      } else {
        EXPECT_EQ(r.out, plain.out);
      }
      EXPECT_EQ(r.err, plain.err);
      EXPECT_EQ(r.status, plain.status);
      EXPECT_NE(dir.read("page.html").find("id=\"files\">3<"), std::string::npos) << option;
    }
  }
}

TEST(ReportPage, APageThatCannotBeWrittenFailsTheRunAfterItsOutput) {
  TempDir dir;
  write_songs(dir);
  const RunResult plain = korvex(dir, {"songs"});
  const RunResult r = korvex(dir, {"--report", "no/such/page.html", "songs"});
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err,
            plain.err + "cannot write report no/such/page.html: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(korvex(dir, {"--status", "--report", "songs", "songs"}).status, 1)
      << "a directory of the name is no page, whatever --status would say";
}

}  // namespace
}  // namespace korvex_e2e

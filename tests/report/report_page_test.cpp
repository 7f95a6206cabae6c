// The --report page as built: text made safe for HTML and for the data it
// holds as JSON, its figures and the count of every verdict code. How it
// looks and behaves in a browser is page_in_browser.py's.
#include "report/report_page.h"

#include <gtest/gtest.h>

#include <string>

#include "report/html_page.h"

namespace korvex {
namespace {

// Checks pages by searching the finished HTML for exact fragments, so a changed attribute order or
// quoting fails here just as a wrong figure does. The first tests call the text and chart helpers
// directly. The others feed verdicts to a ReportPage, either straight through add_verdict or
// through a Reporter attached with show_on, and render it with html once the last verdict is in.
// The counting helper resumes one byte after each hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(HtmlEscape, LeavesNoMarkupAndNoBrokenText) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  // Both kinds of quote are escaped, so the result also fits inside an attribute value. Tab and
  // newline pass, while other control characters become U+FFFD, one for each byte.
  const Case kCases[] = {
      {"<script>.mid", "&lt;script&gt;.mid"},
      {"a&b \"q\" 'r'", "a&amp;b &quot;q&quot; &#39;r&#39;"},
      {"caf\xc3\xa9/\xff.mid", "caf\xc3\xa9/\xef\xbf\xbd.mid"},  // not UTF-8: U+FFFD, as --json
      {"bell\a\x7f\ttab\nline", "bell\xef\xbf\xbd\xef\xbf\xbd\ttab\nline"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(html_escape(c.text), c.escaped);
  }
}

TEST(ScriptSafeJson, NoNameEndsTheScriptOrOpensAComment) {
  EXPECT_EQ(script_safe_json(R"(["</script><!--x.mid"])"), R"(["\u003c/script>\u003c!--x.mid"])");
}

TEST(Grouped, PutsACommaBetweenThousands) {
  struct Case {
    uint64_t n;
    const char* text;
  };
  // 999 and 1000 lie on either side of the first comma; 1234567 has a leading group shorter than
  // three digits.
  const Case kCases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(grouped(c.n), c.text);
  }
}

TEST(BarChart, CutsALongLabelAtItsEndAndAPathAtItsFront) {
  // The last field of a bar selects the side that is cut: false keeps the start, true the end.
  // Both labels here keep 33 characters beside the ellipsis, and the ">" and "<" in the searches
  // pin the label's full extent.
  const std::string chart =
      bar_chart("c", "t",
                {{"a message long enough to be cut in its chart", 1, "", "", false},
                 {"music/collection/of/someone/with/folders/Unknown Event", 2, "", "", true}});
  EXPECT_NE(chart.find(">a message long enough to be cut i\xE2\x80\xA6<"), std::string::npos);
  EXPECT_NE(chart.find(">\xE2\x80\xA6omeone/with/folders/Unknown Event<"), std::string::npos)
      << "a folder is told by its last names";
  EXPECT_NE(chart.find("<title>a message long enough to be cut in its chart: 1</title>"),
            std::string::npos)
      << "the whole text on hovering";
}

TEST(ProblemKinds, NumbersInAMessageMakeNoKindOfTheirOwn) {
  // The kinds come from add_verdict alone, so html can be given an empty tally and no groups. "366
  // bytes" and "4 bytes" both become "N bytes" and add up to 2.
  ReportPage page{CheckOptions{}};
  page.add_verdict({"a.mid", 50, -10, "366 bytes garbage at end of file"});
  page.add_verdict({"b.mid", 40, -10, "4 bytes garbage at end of file"});
  page.add_verdict({"c.mid", 40, 8, "illegal midi command 3C"});
  const std::string html = page.html({}, DuplicateGroups{});
  EXPECT_NE(html.find("<title>Warning(-10) N bytes garbage at end of file: 2</title>"),
            std::string::npos);
  EXPECT_NE(html.find("<title>Error(8) illegal midi command 3C: 1</title>"), std::string::npos)
      << "a hexadecimal byte stays";
}

// A page of five files and one that cannot be opened, two of them with
// hostile names.
class PageOfARun : public testing::Test {
 protected:
  // Runs anew for each test of the fixture. The output is captured only to keep it out of the test
  // log; stderr needs it as well, because an unreadable file is reported there even under JSON.
  // The page is rendered before the Reporter, which supplies the tally and the groups, goes out of
  // scope.
  void SetUp() override {
    Console console;
    Findings findings(console);
    Reporter report(console, findings);
    report.show_on(&page_);
    const CheckOptions quiet{.json = true};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    report.report_verdict({"songs/a.mid", 100, 0, ""}, quiet);
    report.report_verdict({"songs/<script>.mid", 90, 7, "unexpected end of file"}, quiet);
    report.report_verdict({"</script><!--/b.mid", 2000, 7, "unexpected end of file"}, quiet);
    report.report_verdict({"<b>x</b>/c.mid", 3000, -10, "10 bytes garbage at end of file"}, quiet);
    report.report_verdict({"d.mid", 5, 10, "missing midi header MThd"}, quiet);
    report.report_unreadable("gone.mid", ENOENT, quiet);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    html_ = page_.html(report.tally(), report.duplicates());
  }

  ReportPage page_{CheckOptions{}};
  std::string html_;
};

TEST_F(PageOfARun, FiguresAreTheTally) {
  // The unreadable file is not among the 5 files: 1 clean, 1 warning (-10) and 3 errors (7, 7 and
  // 10) make up that figure. The ">" and "<" around each number keep 5 from matching 15 or 50.
  for (const char* figure : {R"(id="files">5<)", R"(id="clean">1<)", R"(id="warnings">1<)",
                             R"(id="errors">3<)", R"(id="unreadable">1<)", R"(id="cached">0<)"}) {
    SCOPED_TRACE(figure);
    EXPECT_NE(html_.find(figure), std::string::npos);
  }
}

TEST_F(PageOfARun, EveryCodeHasItsCount) {
  for (const char* code : {R"(data-code="7" data-count="2")", R"(data-code="-10" data-count="1")",
                           R"(data-code="10" data-count="1")"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(occurrences(html_, code), 1u);
  }
  // Counting the bare attribute catches an entry for a code not listed above, such as 0.
  EXPECT_EQ(occurrences(html_, "data-code="), 3u) << "no code for a clean or unreadable file";
}

TEST_F(PageOfARun, HostileNamesAreText) {
  EXPECT_EQ(occurrences(html_, "<script"), 2u) << "the data and the list's script alone";
  EXPECT_EQ(occurrences(html_, "</script>"), 2u);
  EXPECT_EQ(occurrences(html_, "<!--"), 0u);
  EXPECT_EQ(occurrences(html_, "<b>"), 0u) << "a folder's name in the chart is text";
  EXPECT_NE(html_.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos);
  // The message stands in a row as a number. The expected values fit distinct messages numbered
  // from 0 as they first appear: unexpected end 0, garbage 1, missing header 2, the failed opening
  // 3. The clean file's empty message takes no number.
  EXPECT_NE(html_.find(R"(["songs/\u003cscript>.mid","error",7,0])"), std::string::npos)
      << "each row: path, verdict, code, message";
  // A file that was never read has no verdict code, hence null.
  EXPECT_NE(html_.find(R"(["gone.mid","unreadable",null,3])"), std::string::npos);
}

TEST_F(PageOfARun, OffTheNetwork) {
  EXPECT_NE(html_.find("default-src 'none'"), std::string::npos);
  // The search covers the whole page, embedded data included, so a path or message with one of
  // these texts in the fixture would fail the test, as would an SVG namespace address in the
  // markup.
  for (const char* request : {"http:", "https:", "src=\"", "@import", "url("}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(html_.find(request), std::string::npos);
  }
}

// Under --duplicates the page tells the groups the run told: their figures,
// how many groups of each size, and the largest named by its first file.
TEST(DuplicatesOnThePage, AreTheRunsGroups) {
  Console console;
  Findings findings(console);
  Reporter report(console, findings);
  const CheckOptions options{.json = true, .duplicates = true};
  ReportPage page{options};
  report.show_on(&page);
  // Equal fingerprints make a group. Verdicts take them by address, so they are named objects that
  // live through the reporting.
  const Fingerprint song{1, 2};
  const Fingerprint other{3, 4};
  const Fingerprint alone{5, 6};
  testing::internal::CaptureStdout();
  for (const char* path : {"a/<i>song</i>.mid", "b/song.mid", "c/song.mid"})
    report.report_verdict({path, 10, 0, "", false, nullptr, nullptr, nullptr, &song}, options);
  for (const char* path : {"d/other.mid", "e/other.mid"})
    report.report_verdict({path, 10, 0, "", false, nullptr, nullptr, nullptr, &other}, options);
  report.report_verdict({"f/alone.mid", 10, 0, "", false, nullptr, nullptr, nullptr, &alone},
                        options);
  // This verdict brings no fingerprint, unlike the one before it, whose fingerprint no other file
  // shares; neither may form a group.
  report.report_verdict({"g/silent.mid", 10, 0, ""}, options);
  testing::internal::GetCapturedStdout();
  const std::string html = page.html(report.tally(), report.duplicates());
  EXPECT_NE(html.find(R"(id="duplicate_groups">2<)"), std::string::npos);
  // The first file of a group is not counted as a duplicate: groups of 3 and 2 files give 2 + 1 =
  // 3.
  EXPECT_NE(html.find(R"(id="duplicate_files">3<)"), std::string::npos);
  EXPECT_NE(html.find("chart-duplicate-sizes"), std::string::npos);
  // Both names are searched from this chart onwards, so that a mention earlier in the page cannot
  // satisfy the test or upset the comparison of positions. The number after a name counts the
  // group's other files.
  const size_t largest = html.find("id=\"chart-duplicates\"");
  ASSERT_NE(largest, std::string::npos);
  const size_t first = html.find("&lt;i&gt;song&lt;/i&gt;.mid (+2)", largest);
  const size_t second = html.find("d/other.mid (+1)", largest);
  EXPECT_NE(first, std::string::npos) << "named by its first file, escaped";
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second) << "the largest group first";
  EXPECT_EQ(html.find("alone.mid"), std::string::npos) << "a file alone is no group";
}

}  // namespace
}  // namespace korvex

// The pieces of an HTML page that --report builds: text made safe for the
// page, numbers for people, and the few chart shapes it draws as inline
// SVG, readable without JavaScript and without any request.
#ifndef KORVEX_REPORT_HTML_PAGE_H
#define KORVEX_REPORT_HTML_PAGE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// `text` as HTML text or a quoted attribute value: & < > " ' as character
// references, bytes that are not UTF-8 and control characters other than
// tab and line end as U+FFFD, as --json shows them.
std::string html_escape(std::string_view text);

// `json` made safe to sit inside a <script> element: every "<" becomes
// \u003c, so no "</script>" or "<!--" of a name can end or bend it. JSON
// has "<" only inside strings, where the escape reads back the same.
std::string script_safe_json(std::string_view json);

// 1234567 as "1,234,567".
std::string grouped(uint64_t number);

struct Bar {
  std::string label;  // raw text, escaped when drawn
  uint64_t count = 0;
  std::string attributes;  // extra attributes of the bar's group, already HTML
  std::string tone;        // a CSS class: clean, warning, error, or empty
  bool keep_end = false;   // a path, whose end tells most: cut at its front
};

// A horizontal bar chart as <figure> with an inline <svg>, each bar a
// <g> with its label, its bar scaled to the largest count and its count.
std::string bar_chart(std::string_view id, std::string_view title, const std::vector<Bar>& bars);

// A histogram: columns side by side, labelled under each.
std::string column_chart(std::string_view id, std::string_view title,
                         const std::vector<Bar>& columns);

}  // namespace korvex

#endif  // KORVEX_REPORT_HTML_PAGE_H

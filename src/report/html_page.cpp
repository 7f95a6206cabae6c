/*
 * Builds HTML and inline SVG by joining strings. A chart opens a figure, scales its bars to the
 * largest count, writes one group per bar and closes what the helpers opened. Titles, ids and
 * labels pass through html_escape on their way in, and labels are cut before that, so that a cut
 * can never fall inside a character reference. Positions are whole pixels worked out from the
 * constants below. Nothing is kept between calls.
 */
#include "report/html_page.h"

#include <algorithm>

#include "report/utf8.h"

namespace korvex {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
// Labels longer than this are cut in the chart; the whole text stays in
// the bar's <title>, which a browser shows on hovering.
constexpr size_t kLabelCharacters = 34;
constexpr int kBarChartWidth = 480;
constexpr int kLabelWidth = 250;
constexpr int kBarHeight = 22;
constexpr int kColumnChartHeight = 200;
constexpr int kColumnWidth = 36;
constexpr int kAxisHeight = 34;
constexpr int kLabelRoom = 44;  // the width a column's label needs
constexpr int kCountRoom = 24;  // and its count

constexpr const char* kEllipsis = "\xE2\x80\xA6";

// Counts a byte that starts no valid sequence as one character, just as html_escape shows it as
// one U+FFFD, so the count matches what is drawn.
size_t characters(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    const size_t n = utf8_sequence(text.substr(at));
    at += n == 0 ? 1 : n;
  }
  return count;
}

// The byte where the character after the first `count` begins.
size_t after_characters(std::string_view text, size_t count) {
  size_t at = 0;
  for (; at < text.size() && count > 0; --count) {
    const size_t n = utf8_sequence(text.substr(at));
    at += n == 0 ? 1 : n;
  }
  return at;
}

// At most kLabelCharacters characters of `text`, with "…" where cut: at
// the end, or for a path at the front.
std::string cut_label(std::string_view text, bool keep_end) {
  const size_t length = characters(text);
  if (length <= kLabelCharacters) return std::string(text);
  if (keep_end) {
    // The ellipsis takes one of the places: of 40 characters the first 7 are dropped, and the 33
    // left make 34 with it.
    return kEllipsis +
           std::string(text.substr(after_characters(text, length - kLabelCharacters + 1)));
  }
  return std::string(text.substr(0, after_characters(text, kLabelCharacters - 1))) + kEllipsis;
}

// The viewBox has the same size as the drawing, so the page's style can shrink a chart to a narrow
// window and its contents shrink with it.
std::string svg_open(std::string_view title, int width, int height) {
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  return "<svg role=\"img\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
         "\" aria-label=\"" + html_escape(title) + "\">";
}

// Leaves the <figure> open; each chart closes it, also when it has no bars.
std::string figure_open(std::string_view id, std::string_view title) {
  return "<figure class=\"chart\" id=\"" + html_escape(id) + "\"><figcaption>" +
         html_escape(title) + "</figcaption>";
}

uint64_t largest(const std::vector<Bar>& bars) {
  // Starting from 1 keeps the scaling from dividing by zero when every count is 0.
  uint64_t most = 1;
  for (const Bar& bar : bars) most = std::max(most, bar.count);
  return most;
}

// Leaves the <g> open for the caller. Tone and attributes go in as they stand, so they must be
// HTML already; only the label is escaped here. The <title> has the whole label, even where the
// drawn one is cut.
std::string group_open(const Bar& bar) {
  std::string g = "<g";
  if (!bar.tone.empty()) g += " class=\"" + bar.tone + "\"";
  if (!bar.attributes.empty()) g += " " + bar.attributes;
  return g + "><title>" + html_escape(bar.label) + ": " + grouped(bar.count) + "</title>";
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t n = utf8_sequence(text);
    const char c = text[0];
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // for control characters. A carriage return counts as a control character and is replaced too.
    if (n == 0 || (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
      out += kReplacement;
      text.remove_prefix(n == 0 ? 1 : n);
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // Appends the whole sequence, since a character may be several bytes long.
      default: out.append(text.data(), n);
    }
    text.remove_prefix(n);
  }
  return out;
}

std::string script_safe_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

std::string grouped(uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Of the 7 digits of 1234567, the second and the fifth have 6 and 3 digits left counting
    // themselves, so a comma goes before each.
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string bar_chart(std::string_view id, std::string_view title, const std::vector<Bar>& bars) {
  std::string out = figure_open(id, title);
  if (bars.empty()) return out + "<p class=\"none\">none</p></figure>";
  // Two pixels above the first bar and two below the last: three bars make 70.
  const int height = static_cast<int>(bars.size()) * kBarHeight + 4;
  out += svg_open(title, kBarChartWidth, height);
  const uint64_t most = largest(bars);
  // The 50 pixels held back leave space for the count, which is written to the right of even the
  // longest bar. That leaves 180 for the bar itself.
  const int room = kBarChartWidth - kLabelWidth - 50;
  int y = 2;
  for (const Bar& bar : bars) {
    // Worked out in double, so a large count times the room cannot overflow. At least one pixel is
    // drawn: 1 of 1000 would come to 0.18 and vanish. A count of 0 gets that pixel as well, unlike
    // in column_chart.
    const int width = std::max<int>(
        1, static_cast<int>(static_cast<double>(bar.count) / static_cast<double>(most) * room));
    const std::string text_y = std::to_string(y + kBarHeight / 2 + 5);
    out += group_open(bar);
    out += "<text x=\"" + std::to_string(kLabelWidth - 6) + "\" y=\"" + text_y +
           "\" text-anchor=\"end\">" + html_escape(cut_label(bar.label, bar.keep_end)) + "</text>";
    out += "<rect x=\"" + std::to_string(kLabelWidth) + "\" y=\"" + std::to_string(y + 3) +
           "\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(kBarHeight - 6) +
           "\"/>";
    out += "<text x=\"" + std::to_string(kLabelWidth + width + 6) + "\" y=\"" + text_y + "\">" +
           grouped(bar.count) + "</text></g>";
    y += kBarHeight;
  }
  return out + "</svg></figure>";
}

std::string column_chart(std::string_view id, std::string_view title,
                         const std::vector<Bar>& columns) {
  std::string out = figure_open(id, title);
  if (columns.empty()) return out + "<p class=\"none\">none</p></figure>";
  // Many columns share the chart's width; labels and counts are drawn only
  // where they have room, every column keeps its <title>.
  const int n = static_cast<int>(columns.size());
  const int column = std::min(kColumnWidth, (kBarChartWidth - 8) / n);
  const int label_every = (kLabelRoom + column - 1) / column;
  // Up to 19 columns are at least 24 pixels wide and show their counts; 20 columns are 23 wide and
  // do not.
  const bool counts = column >= kCountRoom;
  out += svg_open(title, column * n + 8, kColumnChartHeight + kAxisHeight);
  const uint64_t most = largest(columns);
  // Keeps 16 pixels free above the tallest column, where its count stands.
  const int room = kColumnChartHeight - 16;
  for (int i = 0; i < n; ++i) {
    const Bar& bar = columns[static_cast<size_t>(i)];
    const int x = 4 + i * column;
    // An empty column has no height at all, so that it can be told from a small count, which gets
    // at least one pixel.
    const int height = bar.count == 0
                           ? 0
                           : std::max<int>(1, static_cast<int>(static_cast<double>(bar.count) /
                                                               static_cast<double>(most) * room));
    const std::string middle = std::to_string(x + column / 2);
    out += group_open(bar);
    // SVG's y runs downwards, so a column starts at the base line less its height. One pixel is
    // left free on each side, as far as the column's width allows.
    out += "<rect x=\"" + std::to_string(x + 1) + "\" y=\"" +
           std::to_string(kColumnChartHeight - height) + "\" width=\"" +
           std::to_string(std::max(1, column - 2)) + "\" height=\"" + std::to_string(height) +
           "\"/>";
    if (counts && bar.count != 0) {
      out += "<text class=\"count\" x=\"" + middle + "\" y=\"" +
             std::to_string(kColumnChartHeight - height - 3) + "\" text-anchor=\"middle\">" +
             grouped(bar.count) + "</text>";
    }
    // Labels are thinned out evenly from the first: 16 columns are 29 pixels wide, so every second
    // one is labelled, 58 pixels apart where 44 are needed.
    if (i % label_every == 0) {
      out += "<text x=\"" + middle + "\" y=\"" + std::to_string(kColumnChartHeight + 14) +
             "\" text-anchor=\"middle\">" + html_escape(bar.label) + "</text>";
    }
    out += "</g>";
  }
  return out + "</svg></figure>";
}

}  // namespace korvex

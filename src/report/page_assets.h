// The style and script of the --report page, written into it whole: the
// page makes no request of any kind, so nothing can come from elsewhere.
// The script draws only the list of files; figures and charts are plain
// HTML and SVG that need none. The list holds its rows as JSON and puts in
// the document only those in view (and a few around), each a fixed height
// inside a spacer as tall as the whole list, so that a list of a million
// rows scrolls, filters and sorts as one of a hundred does.
#ifndef KORVEX_REPORT_PAGE_ASSETS_H
#define KORVEX_REPORT_PAGE_ASSETS_H

namespace korvex {

// The script relies on parts of this style. A .row is placed absolutely and is 26px high, the same
// number as ROW in the script; change one alone and rows no longer meet the places worked out for
// them. The colour classes of rows are the verdict words the script puts in className, those of
// charts the tone of a Bar. The .all rules add the fifth column, which the script fills when
// data.all is set. For print, rows flow one after another, and height:auto needs !important
// because the script sets the height inline, which would otherwise win.
inline constexpr const char* kPageStyle = R"css(
:root{--clean:#3a7d44;--warning:#c98a00;--error:#b3261e;--ink:#1d1d1f;--line:#d0d0d7;font:15px/1.4 system-ui,sans-serif;color:var(--ink)}
body{margin:0 auto;max-width:72rem;padding:1rem}
h1{font-size:1.4rem;margin:.2rem 0}h2{font-size:1.1rem;margin:1.2rem 0 .4rem}
.run{color:#555;margin:0 0 .8rem;overflow-wrap:anywhere}
.figures{display:flex;flex-wrap:wrap;gap:.6rem;margin:0;padding:0}
.figures div{border:1px solid var(--line);border-radius:.4rem;padding:.4rem .8rem;min-width:7rem}
.figures dt{font-size:.8rem;color:#555}.figures dd{margin:0;font-size:1.5rem;font-weight:600}
#clean{color:var(--clean)}#warnings{color:var(--warning)}#errors,#unreadable{color:var(--error)}
.charts{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,30rem),1fr));gap:1rem;align-items:start}
.chart{margin:0;border:1px solid var(--line);border-radius:.4rem;padding:.6rem;overflow-x:auto;break-inside:avoid}
.chart figcaption{font-weight:600;margin-bottom:.3rem}
.chart svg{max-width:100%;height:auto;font-size:12px}
.chart svg .count{font-size:10px}
.chart rect{fill:#4a6fa5}.chart .clean rect{fill:var(--clean)}.chart .warning rect{fill:var(--warning)}.chart .error rect{fill:var(--error)}
.chart text{fill:var(--ink)}
.controls{display:flex;flex-wrap:wrap;gap:.6rem;align-items:center;margin:.4rem 0}
.controls input{flex:1 1 16rem;font:inherit;padding:.3rem .5rem}
.head,.row{display:grid;grid-template-columns:minmax(0,4fr) 5.5rem 4rem minmax(0,3fr);gap:.5rem;align-items:center}
.all .head,.all .row{grid-template-columns:minmax(0,4fr) 5.5rem 4rem minmax(0,3fr) minmax(0,3fr)}
.head{border-bottom:2px solid var(--line);font-weight:600}
.head button{font:inherit;background:none;border:0;padding:.2rem 0;text-align:left;cursor:pointer;color:inherit}
.head button[aria-sort=ascending]::after{content:" \25B2"}.head button[aria-sort=descending]::after{content:" \25BC"}
#list{height:70vh;overflow-y:auto;position:relative;border-bottom:1px solid var(--line)}
#rows{position:relative}
.row{position:absolute;left:0;right:0;height:26px;border-bottom:1px solid #eee}
.row span{white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.row.warning .verdict{color:var(--warning)}.row.error .verdict,.row.unreadable .verdict{color:var(--error)}
.none{color:#555}
@media (max-width:40rem){.head,.row,.all .head,.all .row{grid-template-columns:minmax(0,1fr) 5rem 3.5rem}
.message,.problems{display:none}.figures div{min-width:5.5rem}}
@media print{body{max-width:none}.controls{display:none}#list{height:auto;overflow:visible}
#rows{height:auto!important}.row{position:static}}
)css";

// Runs at once, so the elements it looks up must stand before it in the page. A row is path,
// verdict, code or null, message index and, optionally, pairs of message index and count. `view`
// holds row indexes, filtered and sorted; render draws the part in sight: scrolled to 2600 in a
// list 520 high, rows 88 to 131. The lower-cased texts are built at the first filtering, and a row
// must contain every word. Equal keys keep row order and null codes come last, in both directions.
// Cells are set through textContent, so a name is never read as HTML.
inline constexpr const char* kPageScript = R"js(
"use strict";
(function () {
  const data = JSON.parse(document.getElementById("korvex-data").textContent);
  const messages = data.messages;
  const rows = data.rows;
  const list = document.getElementById("list");
  const body = document.getElementById("rows");
  const filter = document.getElementById("filter");
  const shown = document.getElementById("shown");
  const buttons = Array.from(document.querySelectorAll(".head button"));
  const ROW = 26;
  const AROUND = 12;
  const PRINTED = 5000;
  let view = rows.map(function (_, i) { return i; });
  let haystacks = null;
  let sortKey = -1;
  let sortOrder = 1;

  function problems(row) {
    if (!row[4]) return "";
    return row[4].map(function (p) {
      return messages[p[0]] + (p[1] > 1 ? " \u00d7" + p[1] : "");
    }).join("; ");
  }
  function columns(row) {
    const texts = [row[0], row[1], row[2] === null ? "" : String(row[2]), messages[row[3]]];
    if (data.all) texts.push(problems(row));
    return texts;
  }
  function line(index, top) {
    const row = rows[index];
    const element = document.createElement("div");
    element.className = "row " + row[1];
    element.setAttribute("role", "row");
    element.dataset.path = row[0];
    if (top !== null) element.style.top = top + "px";
    const names = ["path", "verdict", "code", "message", "problems"];
    columns(row).forEach(function (text, i) {
      const cell = document.createElement("span");
      cell.className = names[i];
      cell.setAttribute("role", "cell");
      cell.textContent = text;
      cell.title = text;
      element.append(cell);
    });
    return element;
  }
  function count() {
    shown.textContent = view.length.toLocaleString("en-US") + " of " +
      rows.length.toLocaleString("en-US") + " files with a problem";
  }
  function render() {
    body.style.height = view.length * ROW + "px";
    const first = Math.max(0, Math.floor(list.scrollTop / ROW) - AROUND);
    const last = Math.min(view.length,
      Math.ceil((list.scrollTop + list.clientHeight) / ROW) + AROUND);
    const lines = document.createDocumentFragment();
    for (let i = first; i < last; i++) lines.append(line(view[i], i * ROW));
    body.replaceChildren(lines);
    count();
  }
  function sortKeyOf(index) {
    const row = rows[index];
    return sortKey === 3 ? messages[row[3]] : sortKey === 4 ? problems(row) : row[sortKey];
  }
  function order() {
    if (sortKey < 0) return;
    view.sort(function (a, b) {
      const x = sortKeyOf(a);
      const y = sortKeyOf(b);
      if (x === y) return a - b;
      if (x === null) return 1;
      if (y === null) return -1;
      return (x < y ? -1 : 1) * sortOrder;
    });
  }
  function narrow() {
    const words = filter.value.toLowerCase().split(/\s+/).filter(Boolean);
    if (words.length && haystacks === null)
      haystacks = rows.map(function (row) { return columns(row).join("\n").toLowerCase(); });
    view = [];
    for (let i = 0; i < rows.length; i++) {
      if (words.every(function (w) { return haystacks[i].includes(w); })) view.push(i);
    }
    order();
    list.scrollTop = 0;
    render();
  }
  buttons.forEach(function (button) {
    button.addEventListener("click", function () {
      const key = Number(button.dataset.key);
      sortOrder = key === sortKey ? -sortOrder : 1;
      sortKey = key;
      buttons.forEach(function (b) { b.removeAttribute("aria-sort"); });
      button.setAttribute("aria-sort", sortOrder > 0 ? "ascending" : "descending");
      order();
      render();
    });
  });
  filter.addEventListener("input", narrow);
  list.addEventListener("scroll", function () { window.requestAnimationFrame(render); });
  window.addEventListener("resize", render);
  // Paper does not scroll: the first rows of the list are printed whole.
  window.addEventListener("beforeprint", function () {
    const lines = document.createDocumentFragment();
    view.slice(0, PRINTED).forEach(function (index) { lines.append(line(index, null)); });
    body.replaceChildren(lines);
  });
  window.addEventListener("afterprint", render);
  document.getElementById("controls").hidden = false;
  render();
})();
)js";

}  // namespace korvex

#endif  // KORVEX_REPORT_PAGE_ASSETS_H

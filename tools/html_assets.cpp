/*
 * Holds the stylesheet and the script of a results page as raw string literals. The two work
 * together through the page's markup: the script sorts tables of class "sortable" and records the
 * direction in aria-sort, and the stylesheet draws the arrow from that attribute. Class names, ids
 * and data attributes used here must therefore match the HTML they are put into.
 */
#include "tools/html_assets.h"

namespace tevclient {

// The verdict box takes its colours from one of the classes passed, failed or incomplete, and
// table rows from fail, expected-fail or flake; a row with another class keeps the plain look. The
// text ends at the first )css" sequence, so that must not occur inside the rules.
const std::string_view results_page_style = R"css(
body { font-family: system-ui, sans-serif; margin: 1.5em auto; max-width: 80em; padding: 0 1em;
       color: #1d1d1f; }
h1 { font-size: 1.5em; margin-bottom: 0.3em; }
h2 { font-size: 1.2em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
h3 { font-size: 1em; }
#verdict { padding: 0.6em 1em; border-radius: 6px; font-size: 1.1em; }
#verdict.passed { background: #dff3e0; border: 1px solid #4a9d50; }
#verdict.failed { background: #fbe1e1; border: 1px solid #c43c3c; }
#verdict.incomplete { background: #fdf0d5; border: 1px solid #c9962b; }
#verdict strong { font-size: 1.2em; margin-right: 0.6em; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 0.2em 1em; }
dl.facts dt { font-weight: 600; }
dl.facts dd { margin: 0; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #ddd; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
th { background: #f4f4f6; }
td.number, th.number { text-align: right; font-variant-numeric: tabular-nums; }
table.sortable th { cursor: pointer; user-select: none; }
table.sortable th[aria-sort="ascending"]::after { content: " \25B2"; }
table.sortable th[aria-sort="descending"]::after { content: " \25BC"; }
tr.fail td.outcome { color: #b00020; font-weight: 600; }
tr.expected-fail td.outcome, tr.flake td.outcome { color: #7a5b00; }
.bar { display: inline-block; height: 0.8em; background: #6a8fd8; vertical-align: middle; }
.triage-field { display: inline-block; vertical-align: top; margin: 0 1.5em 1em 0; }
.plots svg { margin: 0 1em 1em 0; border: 1px solid #eee; }
svg .axis { stroke: #555; }
svg .agree { stroke: #4a9d50; stroke-dasharray: 4 3; }
svg .points circle { fill: #c43c3c; fill-opacity: 0.55; }
svg .bars rect { fill: #6a8fd8; }
svg text { font-size: 10px; fill: #333; }
svg .plot-title { font-size: 12px; font-weight: 600; }
#failure-filter { margin: 0.3em 0; width: 24em; }
.note { color: #555; }
)css";

// Runs once when loaded, so the tables and the filter box must already be in the document. A first
// click sorts ascending, the next descending; equal cells keep their current order. Columns of
// class "number" compare as numbers, so 9 comes before 10, and a cell that is not a number counts
// as lowest. The filter keeps rows that contain all typed words in any order, ignoring case; it
// needs the "failures" table and "failures-shown" whenever the box exists. The ready mark is set
// last, so it appears only if the setup above did not throw.
const std::string_view results_page_script = R"js(
"use strict";
function cellValue(row, column, numeric) {
  const cell = row.cells[column];
  const text = cell.dataset.value !== undefined ? cell.dataset.value : cell.textContent;
  if (!numeric) return text;
  const value = parseFloat(text);
  return Number.isNaN(value) ? -Infinity : value;
}
function sortTable(table, column, header) {
  const numeric = header.classList.contains("number");
  const descending = header.getAttribute("aria-sort") === "ascending";
  for (const other of table.tHead.rows[0].cells) other.removeAttribute("aria-sort");
  header.setAttribute("aria-sort", descending ? "descending" : "ascending");
  const body = table.tBodies[0];
  const rows = Array.from(body.rows);
  const keyed = rows.map((row, index) => [cellValue(row, column, numeric), index, row]);
  keyed.sort((a, b) => {
    let order = 0;
    if (a[0] < b[0]) order = -1;
    else if (a[0] > b[0]) order = 1;
    if (descending) order = -order;
    return order !== 0 ? order : a[1] - b[1];
  });
  const fragment = document.createDocumentFragment();
  for (const entry of keyed) fragment.appendChild(entry[2]);
  body.appendChild(fragment);
}
for (const table of document.querySelectorAll("table.sortable")) {
  Array.from(table.tHead.rows[0].cells).forEach((header, column) => {
    header.addEventListener("click", () => sortTable(table, column, header));
  });
}
const filter = document.getElementById("failure-filter");
if (filter) {
  filter.addEventListener("input", () => {
    const words = filter.value.toLowerCase().split(/\s+/).filter(w => w.length > 0);
    let shown = 0;
    for (const row of document.getElementById("failures").tBodies[0].rows) {
      const text = row.textContent.toLowerCase();
      const match = words.every(w => text.includes(w));
      row.hidden = !match;
      if (match) shown += 1;
    }
    document.getElementById("failures-shown").textContent = String(shown);
  });
}
document.body.dataset.ready = "yes";
)js";

}  // namespace tevclient

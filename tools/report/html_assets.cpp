/*
 * Holds the results page's style sheet and script as raw string literals, which live as long as
 * the program, so the views never dangle. The script unpacks the JSON in the element
 * "failure-data" into one array per value, keeps a sorted order of row numbers, filters that into
 * `shown` and draws one page of it. It looks its elements up as soon as it runs, so the data and
 * the table must stand before it in the page. Including the header matters: its extern
 * declarations give these constants external linkage, which a const at namespace scope would
 * otherwise lack.
 */
#include "tools/report/html_assets.h"

namespace tevclient {

// The selectors are tied to markup written elsewhere: the classes on table rows come from each
// kind's outcome class through rowHtml, and the sort arrows follow the aria-sort attribute that
// sortBy sets on one header and clears on the others. Renaming a class or id on one side silently
// loses the styling. The raw literal passes backslashes through, so CSS itself reads \25B2 as an
// arrow; in an ordinary literal C++ would take the \25 as an octal escape. The text must not
// contain the closing delimiter, a parenthesis followed by css and a quote.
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
.triage-field p.note { max-width: 24em; margin-top: 0; }
.pager button { min-width: 2em; }
.plots svg { margin: 0 1em 1em 0; border: 1px solid #eee; }
svg .axis { stroke: #555; }
svg .agree { stroke: #4a9d50; stroke-dasharray: 4 3; }
svg .points circle { fill: #c43c3c; fill-opacity: 0.55; }
svg .bars rect { fill: #6a8fd8; }
svg text { font-size: 10px; fill: #333; }
svg .plot-title { font-size: 12px; font-weight: 600; }
#failure-filter { margin: 0.3em 0; width: 24em; }
.note { color: #555; }
#replay-confirmation { padding: 0.3em 0.6em; border-left: 4px solid #c9962b; }
#replay-confirmation.confirmed { border-left-color: #4a9d50; }
)css";

// Rows have no fixed length: a message with n numbers has n + 1 parts, and decode steps by that.
// If kind 0 has three parts and no reason, the rows 0,7,3,4,0,1,3,5 give subtest 7 with numbers 3
// and 4, then subtest 7 + 1 = 8 with 3 and 5. Kind positions and column numbers are used as bare
// indices, so a change to either must be made in the C++ writer, rowHtml, rowText and sortKeys
// alike. Sorting breaks ties by arrival, and render clamps the page, so the pager may ask for one
// out of range.
const std::string_view results_page_script = R"js(
"use strict";
// The failures: kinds (test, outcome class, outcome, whether its rows have a reason, check,
// settings, source, message parts, expected slot, measured slot, expected, measured; texts
// escaped for HTML), the reasons, and rows of numbers: kind, the reason (if its kind has
// one), subtest step, the message's numbers. A subtest beyond 2^53 - 1 (and the one after it)
// comes whole as text instead of a step: a double would round it.
const data = JSON.parse(document.getElementById("failure-data").textContent);
const count = data.count, kinds = data.kinds, flat = data.rows, reasons = data.reasons;
const kindOf = new Int32Array(count), start = new Int32Array(count);
const reasonOf = new Int32Array(count);
const subtest = new Float64Array(count), expected = new Float64Array(count);
const measured = new Float64Array(count);
const exactSubtest = new Map();  // row: its subtest as text, where a double cannot hold it
(function decode() {
  let at = 0, sub = 0;
  for (let i = 0; i < count; i++) {
    const kind = kinds[flat[at]];
    kindOf[i] = flat[at++];
    reasonOf[i] = kind[3] ? flat[at++] : -1;
    if (typeof flat[at] === "string") {
      sub = Number(flat[at]);
      if (!Number.isSafeInteger(sub)) exactSubtest.set(i, flat[at]);
    } else {
      sub += flat[at];
    }
    subtest[i] = sub;
    start[i] = at + 1;
    expected[i] = kind[8] >= 0 ? flat[at + 1 + kind[8]] : (kind[10] === null ? NaN : kind[10]);
    measured[i] = kind[9] >= 0 ? flat[at + 1 + kind[9]] : (kind[11] === null ? NaN : kind[11]);
    at += 1 + kind[7].length - 1;
  }
})();
function reason(i) { return reasonOf[i] >= 0 ? reasons[reasonOf[i]] : ""; }
function message(i, partsOf = k => kinds[k][7]) {
  const parts = partsOf(kindOf[i]);
  let text = parts[0];
  for (let j = 1; j < parts.length; j++) text += flat[start[i] + j - 1] + parts[j];
  return text;
}
function number(value) { return Number.isNaN(value) ? "" : String(value); }
function subtestText(i) { return exactSubtest.get(i) ?? String(subtest[i]); }
function difference(i) {
  const d = measured[i] - expected[i];
  return Number.isNaN(d) ? "" : (d > 0 ? "+" : "") + d;
}
// Cells as HTML: the kinds' texts are escaped already, the rest are numbers.
function rowHtml(i) {
  const k = kinds[kindOf[i]];
  return `<tr class="${k[1]}"><td class="number">${k[0]}</td><td class="number">${subtestText(i)}` +
    `</td><td class="outcome" title="${reason(i)}">${k[2]}</td><td>${k[4]}</td><td>${k[5]}</td>` +
    `<td class="number">${number(expected[i])}</td><td class="number">${number(measured[i])}` +
    `</td><td class="number">${difference(i)}</td><td>${k[6]}</td><td>${message(i)}</td></tr>`;
}
const pageSize = 200;
// The unexpected first, then the expected failures, the flakes and the fixed checks, each in
// the order they arrived.
const outcomeRank = {"fail": 0, "unexpected-pass": 0, "expected-fail": 1, "flake": 2, "fixed": 3};
// "unexpected only" takes in the unexpected passes with the unexpected failures.
function outcomeMatches(kindClass, chosen) {
  return chosen === "" || kindClass === chosen || (chosen === "fail" && kindClass === "unexpected-pass");
}
function byOutcome(a, b) {
  return (outcomeRank[kinds[kindOf[a]][1]] - outcomeRank[kinds[kindOf[b]][1]]) || a - b;
}
let order = Array.from({length: count}, (_, i) => i).sort(byOutcome);
let shown = order;
let page = 0;
const table = document.getElementById("failures");
function render() {
  const pages = Math.max(1, Math.ceil(shown.length / pageSize));
  page = Math.min(Math.max(page, 0), pages - 1);
  const from = page * pageSize, to = Math.min(shown.length, from + pageSize);
  let html = "";
  for (let r = from; r < to; r++) html += rowHtml(shown[r]);
  table.tBodies[0].innerHTML = html;
  document.getElementById("failures-shown").textContent = String(shown.length);
  document.getElementById("failure-page").textContent = shown.length === 0 ? "no rows" :
    `rows ${from + 1}-${to} of ${shown.length}, page ${page + 1} of ${pages}`;
}
const decoder = document.createElement("textarea");
function plain(html) { decoder.innerHTML = html; return decoder.value; }
// The kinds' texts unescaped, for sorting and filtering: worked out once per kind.
let plainKinds = null;
function plainKind(k) {
  if (!plainKinds) plainKinds = kinds.map(kind => kind.map(v => Array.isArray(v) ? v.map(plain) :
                                                              typeof v === "string" ? plain(v) : v));
  return plainKinds[k];
}
function plainMessage(i) { return message(i, k => plainKind(k)[7]); }
// Per kind a rank of its text in a column, so that text columns sort as numbers.
function kindRanks(column) {
  const texts = kinds.map((k, i) => plainKind(i)[column]);
  const sorted = texts.map((t, i) => i).sort((a, b) => {
    const x = texts[a], y = texts[b];
    if (typeof x === "number") return x - y;
    return x < y ? -1 : x > y ? 1 : 0;
  });
  const rank = new Int32Array(kinds.length);
  sorted.forEach((k, r) => { rank[k] = r; });
  return rank;
}
let messages = null;
function sortKeys(column) {
  const kindColumn = [0, -1, 2, 4, 5, -1, -1, -1, 6][column];
  if (kindColumn >= 0) {
    const rank = kindRanks(kindColumn);
    return Float64Array.from(kindOf, k => rank[k]);
  }
  if (column === 1) {
    if (exactSubtest.size === 0) return subtest;
    return Array.from({length: count}, (_, i) => BigInt(exactSubtest.get(i) ?? subtest[i]));
  }
  if (column === 5) return expected;
  if (column === 6) return measured;
  if (column === 7) return Float64Array.from(measured, (m, i) => m - expected[i]);
  if (!messages) messages = Array.from({length: count}, (_, i) => plainMessage(i));
  return messages;
}
function sortBy(column, header) {
  const descending = header.getAttribute("aria-sort") === "ascending";
  for (const other of table.tHead.rows[0].cells) other.removeAttribute("aria-sort");
  header.setAttribute("aria-sort", descending ? "descending" : "ascending");
  const keys = sortKeys(column);
  const low = typeof keys[0] === "string" ? "" : -Infinity;
  const key = i => (keys[i] !== keys[i] ? low : keys[i]);  // no value first
  order = Array.from({length: count}, (_, i) => i).sort((a, b) => {
    const x = key(a), y = key(b);
    const o = x < y ? -1 : x > y ? 1 : 0;
    return o !== 0 ? (descending ? -o : o) : a - b;
  });
  page = 0;
  applyFilter();
}
let texts = null;
function rowText(i) {
  const k = plainKind(kindOf[i]);
  return [k[0], subtestText(i), k[2], k[4], k[5], number(expected[i]), number(measured[i]),
          difference(i), k[6], plainMessage(i)].join(" ").toLowerCase();
}
const filter = document.getElementById("failure-filter");
const outcomeFilter = document.getElementById("outcome-filter");
function applyFilter() {
  const words = filter ? filter.value.toLowerCase().split(/\s+/).filter(w => w.length > 0) : [];
  const outcome = outcomeFilter ? outcomeFilter.value : "";
  if (words.length === 0 && outcome === "") {
    shown = order;
  } else {
    if (words.length > 0 && !texts) texts = Array.from({length: count}, (_, i) => rowText(i));
    shown = order.filter(i => outcomeMatches(kinds[kindOf[i]][1], outcome) &&
                              words.every(w => texts[i].includes(w)));
  }
  render();
}
Array.from(table.tHead.rows[0].cells).forEach((header, column) => {
  header.addEventListener("click", () => sortBy(column, header));
});
if (filter) filter.addEventListener("input", () => { page = 0; applyFilter(); });
if (outcomeFilter) outcomeFilter.addEventListener("change", () => { page = 0; applyFilter(); });
for (const button of document.querySelectorAll(".pager button")) {
  button.addEventListener("click", () => {
    const to = {first: 0, previous: page - 1, next: page + 1, last: Infinity}[button.dataset.page];
    page = to === Infinity ? Math.ceil(shown.length / pageSize) - 1 : to;
    render();
  });
}
render();
document.body.dataset.ready = "yes";
)js";

}  // namespace tevclient

/*
 * Turns console text into a position within a run of tests. Text arrives in pieces of any size and
 * is joined into lines; a recognised line moves the current place on, and test results also yield
 * events. A place copied earlier gets its after side from later events, so these must be applied
 * in the order they came. The last function puts a place into words.
 */
#include "run_place.h"

#include <algorithm>
#include <charconv>

namespace tevreplay {
namespace {

// The program's lines are at most 4,095 characters and a line feed.
constexpr size_t kMaxLine = 4096;
// A progress line is shown up to this many characters.
constexpr size_t kMaxShownProgress = 40;

bool Skip(std::string_view& s, std::string_view prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// Takes no sign or leading space; a number too large for 64 bits fails and leaves both arguments
// unchanged.
bool Number(std::string_view& s, uint64_t& value) {
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end == s.data()) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return true;
}

// The line as it may be shown: printable ASCII, cut short.
std::string Shown(std::string_view line) {
  std::string s;
  for (char c : line.substr(0, kMaxShownProgress)) s += c >= 0x20 && c < 0x7F ? c : '?';
  if (line.size() > kMaxShownProgress) s += "...";
  return s;
}

}  // namespace

std::vector<RunEvent> RunFollower::Feed(std::string_view text) {
  std::vector<RunEvent> events;
  for (;;) {
    const size_t end = text.find('\n');
    const std::string_view piece = text.substr(0, end);
    // Keeps at most kMaxLine characters of a line and drops the rest, so the buffer stays bounded:
    // with 4,090 held, a piece of 10 adds 6.
    partial_.append(piece.substr(0, kMaxLine - std::min(kMaxLine, partial_.size())));
    if (end == std::string_view::npos) return events;
    Line(partial_, events);
    partial_.clear();
    text.remove_prefix(end + 1);
  }
}

void RunFollower::Line(std::string_view line, std::vector<RunEvent>& events) {
  std::string_view s = line;
  uint64_t number = 0, subtests = 0;
  if (Skip(s, "Subtest ") && Number(s, number) && Skip(s, " failed")) {
    here_.subtest_before = number;
    events.push_back({RunEvent::Kind::kSubtest, here_.test, number});
    return;
  }
  // A failed match may have consumed part of s, so the next pattern starts again from the whole
  // line.
  s = line;
  if (Skip(s, "Test ") && Number(s, number) && (Skip(s, " passed (") || Skip(s, " failed (")) &&
      Number(s, subtests) && Skip(s, " subtests")) {
    // "Test 3 passed (2200 subtests" yields {kTestEnd, 3, 2200} and moves here_ to test 4.
    events.push_back({RunEvent::Kind::kTestEnd, static_cast<uint32_t>(number), subtests});
    here_.test = static_cast<uint32_t>(number + 1);
    here_.subtest_before = 0;
    here_.progress.clear();
    return;
  }
  s = line;
  if (Skip(s, "progress: ")) here_.progress = Shown(line);
}

void Complete(RunPlace& place, const RunEvent& event) {
  // The first matching event wins: once subtest_after is 2200, neither subtest 2210 nor the test's
  // end changes the place.
  if (!place.known || place.after_known() || event.test != place.test) return;
  if (event.kind == RunEvent::Kind::kSubtest)
    place.subtest_after = event.subtest;
  else
    place.test_subtests = event.subtest;
}

std::string DescribePlace(const RunPlace& p) {
  if (!p.known) return {};
  std::string s = " (test " + std::to_string(p.test);
  if (p.subtest_before != 0 || !p.progress.empty()) {
    s += ", after ";
    if (p.subtest_before != 0) s += "subtest " + std::to_string(p.subtest_before);
    if (p.subtest_before != 0 && !p.progress.empty()) s += " and ";
    if (!p.progress.empty()) s += "\"" + p.progress + "\"";
  }
  if (p.subtest_after != 0)
    s += ", before subtest " + std::to_string(p.subtest_after);
  else if (p.test_subtests != 0)
    s += ", before the test's end at " + std::to_string(p.test_subtests) + " subtests";
  return s + ")";
}

}  // namespace tevreplay

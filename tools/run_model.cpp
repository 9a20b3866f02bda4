/*
 * Builds the record of a run from its lines, one add_line call per line in order of arrival. Each
 * line is parsed and then updates the flags, the current test or the bounded list of stray lines.
 * Failure, progress and summary lines all go through open(), which starts a test when none is
 * open; a summary closes it. The remaining methods answer questions from that state.
 */
#include "tools/run_model.h"

#include <algorithm>

namespace tevclient {

std::string_view verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::Passed:
      return "passed";
    case Verdict::Failed:
      return "failed";
    case Verdict::Incomplete:
      return "incomplete";
  }
  return "?";
}

// A test still open is incomplete even if failures arrived. Once closed, one failure line is
// enough to fail it, even when its summary reports 0.
Verdict TestRecord::verdict() const {
  if (!closed) return Verdict::Incomplete;
  return reported_failures == 0 && failures.empty() ? Verdict::Passed : Verdict::Failed;
}

// An open test has no summary to compare with yet, so it counts as consistent.
bool TestRecord::consistent() const {
  return !closed || reported_failures == static_cast<long long>(failures.size());
}

TestRecord& RunModel::open() {
  if (tests_.empty() || tests_.back().closed) {
    TestRecord record;
    // A provisional number, one after the previous test; the summary may replace it.
    record.number = tests_.empty() ? 1 : tests_.back().number + 1;
    record.started_at = last_close_at_;
    tests_.push_back(std::move(record));
  }
  return tests_.back();
}

const TestRecord* RunModel::open_test() const {
  return !tests_.empty() && !tests_.back().closed ? &tests_.back() : nullptr;
}

// The number open() would give, without creating a record.
int RunModel::current_test_number() const {
  if (tests_.empty()) return 1;
  return tests_.back().closed ? tests_.back().number + 1 : tests_.back().number;
}

ParsedLine RunModel::add_line(std::string_view text, double at) {
  ++lines_received_;
  ParsedLine parsed = parse_line(text);
  if (std::holds_alternative<GreetingLine>(parsed)) {
    greeting_seen_ = true;
    // Lets the first test start at the greeting; a greeting after a test has begun leaves the
    // times alone.
    if (tests_.empty()) last_close_at_ = at;
  } else if (std::holds_alternative<ClosingLine>(parsed)) {
    closing_seen_ = true;
  } else if (const auto* failure = std::get_if<FailureLine>(&parsed)) {
    TestRecord& test = open();
    test.failures.push_back(Failure{failure->subtest, std::string(failure->file), failure->line,
                                    std::string(failure->message)});
    // Until a summary arrives, the highest failing subtest is the best lower bound on how many
    // ran.
    test.subtests = std::max(test.subtests, failure->subtest);
  } else if (const auto* progress = std::get_if<ProgressLine>(&parsed)) {
    progress_test_ = open().number;
    last_progress_ = progress->value;
  } else if (const auto* summary = std::get_if<SummaryLine>(&parsed)) {
    TestRecord& test = open();
    // The summary's own number is the program's word on which test this was.
    if (progress_test_ == test.number) progress_test_ = summary->test;
    // Must follow the comparison above, which needs the old number: if a test opened as 1 is
    // summed up as 3, its progress moves to 3 as well.
    test.number = summary->test;
    test.subtests = summary->subtests;
    test.reported_failures = summary->failures;
    test.closed = true;
    test.closed_at = at;
    last_close_at_ = at;
  } else {
    const auto& other = std::get<OtherLine>(parsed);
    add_stray(other.text, other.text.size(), false);
  }
  return parsed;
}

void RunModel::add_stray(std::string_view text, std::uint64_t length, bool unterminated) {
  // Either limit drops the line but still counts it. After a long line is dropped for its size, a
  // shorter one may still fit.
  if (stray_.size() >= max_stray_lines || stray_bytes_ + text.size() > max_stray_bytes) {
    ++stray_dropped_;
    return;
  }
  stray_bytes_ += text.size();
  stray_.push_back(StrayLine{std::string(text), length, unterminated});
}

bool RunModel::complete() const {
  return closing_seen_ && !tests_.empty() && open_test() == nullptr;
}

std::size_t RunModel::failure_count() const {
  std::size_t count = 0;
  for (const TestRecord& test : tests_) count += test.failures.size();
  return count;
}

bool RunModel::any_failed() const {
  return std::any_of(tests_.begin(), tests_.end(), [](const TestRecord& t) {
    // The second condition catches a test cut short after a failure, whose verdict is Incomplete.
    return t.verdict() == Verdict::Failed || !t.failures.empty();
  });
}

}  // namespace tevclient

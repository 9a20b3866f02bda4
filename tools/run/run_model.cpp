/*
 * Builds the record of a run from its lines as they arrive. add_line counts and parses a line,
 * notes whether it is out of place, then applies it to the open test, starting one if needed; a
 * summary line closes the test. Only the last test in tests_ can be open, and open and open_test
 * rely on that. What exceeds the limits is counted but not stored, and the totals and completeness
 * checks take those counts in.
 */
#include "tools/run/run_model.h"

#include <algorithm>
#include <climits>
#include <fmt/format.h>

#include "tools/run/vocabulary.h"

namespace tevclient {

long long saturating_add(long long a, long long b) {
  long long sum = 0;
  // Addition overflows only when both numbers have the same sign, so the sign of b tells which end
  // was passed.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? LLONG_MAX : LLONG_MIN;
  return sum;
}

std::string_view verdict_name(Verdict verdict) { return words_for(verdict).json; }

Verdict TestRecord::verdict() const {
  if (!closed) return Verdict::Incomplete;
  return !summary_failed && reported_failures == 0 && failure_lines() == 0 ? Verdict::Passed
                                                                           : Verdict::Failed;
}

bool TestRecord::consistent() const {
  // An open test has no summary to disagree with, so it counts as consistent.
  return !closed || (reported_failures == failure_lines() && summary_failed == (reported_failures > 0));
}

long long TestRecord::unseen_failures() const {
  // A summary of 5 failures with 3 failure lines gives 2; with more lines than the summary claims,
  // the result is 0.
  const long long beyond_lines = std::max(0LL, reported_failures - failure_lines());
  if (closed && summary_failed && reported_failures == 0 && failure_lines() == 0) return 1;
  return beyond_lines;
}

long long TestRecord::failure_lines() const {
  return saturating_add(static_cast<long long>(failures.size()), failures_dropped);
}

long long TestRecord::failure_total() const { return std::max(reported_failures, failure_lines()); }

long long TestRecord::reached() const {
  if (closed) return subtests;
  // A progress line comes before the check of its iteration: the sweep's checks and that
  // many random iterations are done.
  const long long by_progress =
      last_progress ? sweep_checks + static_cast<long long>(*last_progress) : 0;
  // After a progress line of hexadecimal 200, 2047 + 512 = 2559 checks are done, unless a failure
  // line proves more.
  return std::max(subtests, by_progress);
}

TestRecord* RunModel::open(std::optional<int> number) {
  // An open test is returned whatever number was asked for; the summary branch of add_line then
  // corrects its number. The pointer is good only until another test is added to tests_.
  if (!tests_.empty() && !tests_.back().closed) return &tests_.back();
  if (!number) {
    // The next test's number follows the last one's; after INT_MAX there is none.
    if (!tests_.empty() && tests_.back().number == INT_MAX) return nullptr;
    number = tests_.empty() ? 1 : tests_.back().number + 1;
  }
  if (tests_.size() >= limits_.tests) return nullptr;
  TestRecord record;
  record.number = *number;
  // A test is taken to start when the one before it closed, or at the greeting for the first.
  record.started_at = last_close_at_;
  tests_.push_back(std::move(record));
  return &tests_.back();
}

void RunModel::keep_failure(TestRecord& test, const FailureLine& failure) {
  // A repeated number breaks the order too. This and the subtest maximum come before the limit
  // check, so failures that are dropped still count towards reached().
  if (failure.subtest <= test.subtests) test.failures_in_order = false;
  test.subtests = std::max(test.subtests, failure.subtest);
  const std::size_t bytes = failure.file.size() + failure.message.size();
  // Either limit drops the failure. After a long message is dropped for its bytes, a shorter one
  // may still fit, so the failures kept can have gaps.
  if (failures_kept_ >= limits_.failures || failure_bytes_ + bytes > limits_.failure_bytes) {
    ++test.failures_dropped;
    ++failures_dropped_;
    return;
  }
  ++failures_kept_;
  failure_bytes_ += bytes;
  test.failures.push_back(Failure{failure.subtest, std::string(failure.file), failure.line,
                                  std::string(failure.message)});
}

bool RunModel::beyond_test_limit() const {
  return tests_.size() >= limits_.tests && open_test() == nullptr;
}

void RunModel::count_unkept(const ParsedLine& parsed, double at) {
  // last_line_unkept compares this with lines_received_, so the mark lapses by itself when the
  // next line is counted.
  unkept_line_ = lines_received_;
  if (std::holds_alternative<FailureLine>(parsed)) {
    unkept_.open = true;
    unkept_.open_failure_lines = saturating_add(unkept_.open_failure_lines, 1);
    failures_dropped_ = saturating_add(failures_dropped_, 1);
  } else if (const auto* progress = std::get_if<ProgressLine>(&parsed)) {
    unkept_.open = true;
    progress_test_ = current_test_number();
    last_progress_ = progress->value;
  } else if (const auto* summary = std::get_if<SummaryLine>(&parsed)) {
    // The larger count wins: a summary of 2 after 3 failure lines adds 3.
    const long long failures = std::max(summary->failures, unkept_.open_failure_lines);
    unkept_.closed = saturating_add(unkept_.closed, 1);
    if (failures > 0) unkept_.failed = saturating_add(unkept_.failed, 1);
    unkept_.failures = saturating_add(unkept_.failures, failures);
    unkept_.subtests = saturating_add(unkept_.subtests, summary->subtests);
    unkept_.open = false;
    unkept_.open_failure_lines = 0;
    unkept_.last_number = summary->test;
    unkept_.last_failures = failures;
    last_close_at_ = at;
  }
}

const TestRecord* RunModel::open_test() const {
  return !tests_.empty() && !tests_.back().closed ? &tests_.back() : nullptr;
}

int RunModel::current_test_number() const {
  if (const TestRecord* open = open_test()) return open->number;
  // After the tests kept, those beyond the limit go on with the numbering.
  if (unkept_.closed == 0 && tests_.empty()) return 1;
  const int last = unkept_.closed > 0 ? unkept_.last_number : tests_.back().number;
  return last == INT_MAX ? INT_MAX : last + 1;
}

void RunModel::note_placement(const ParsedLine& parsed) {
  if (!misplaced_.empty()) return;
  // Runs before add_line sets closing_seen_, so the first closing line is not reported as
  // following itself, while a second one is.
  if (closing_seen_) {
    misplaced_ = fmt::format("line {} came after \"Shutting down...\"", lines_received_);
  } else if (std::holds_alternative<GreetingLine>(parsed) && lines_received_ != 1) {
    misplaced_ = fmt::format("\"Hello world!\" came as line {}, not as the first", lines_received_);
  }
}

ParsedLine RunModel::add_line(std::string_view text, double at) {
  ++lines_received_;
  ParsedLine parsed = parse_line(text);
  note_placement(parsed);
  const bool report_of_a_test = std::holds_alternative<FailureLine>(parsed) ||
                                std::holds_alternative<ProgressLine>(parsed) ||
                                std::holds_alternative<SummaryLine>(parsed);
  // Has to come before open(). A test already open when the limit is reached still gets its
  // remaining lines, because beyond_test_limit is false until it closes.
  if (report_of_a_test && beyond_test_limit()) {
    count_unkept(parsed, at);
    return parsed;
  }
  if (std::holds_alternative<GreetingLine>(parsed)) {
    greeting_seen_ = true;
    if (tests_.empty()) last_close_at_ = at;
  } else if (std::holds_alternative<ClosingLine>(parsed)) {
    closing_seen_ = true;
  } else if (const auto* failure = std::get_if<FailureLine>(&parsed)) {
    TestRecord* test = open();
    // With the limit handled above, this happens when the last test kept has number INT_MAX. The
    // caller then gets an OtherLine back, not the failure.
    if (!test) return stray(text);
    keep_failure(*test, *failure);
  } else if (const auto* progress = std::get_if<ProgressLine>(&parsed)) {
    TestRecord* test = open();
    if (!test) return stray(text);
    progress_test_ = test->number;
    last_progress_ = progress->value;
    // The first value must be 0 and each later one 256 above the last. A single gap clears the
    // flag for good, even if the following lines are evenly spaced again.
    const std::uint32_t next = test->last_progress ? *test->last_progress + 0x100 : 0;
    if (progress->value != next) test->progress_in_order = false;
    ++test->progress_lines;
    test->last_progress = progress->value;
  } else if (const auto* summary = std::get_if<SummaryLine>(&parsed)) {
    TestRecord* test = open(summary->test);
    if (!test) return stray(text);
    // The summary's own number is the program's word on which test this was.
    if (progress_test_ == test->number) progress_test_ = summary->test;
    test->number = summary->test;
    test->subtests = summary->subtests;
    test->reported_failures = summary->failures;
    test->summary_failed = !summary->passed;
    test->closed = true;
    test->closed_at = at;
    last_close_at_ = at;
  } else {
    const auto& other = std::get<OtherLine>(parsed);
    add_stray(other.text, other.text.size(), false);
  }
  return parsed;
}

ParsedLine RunModel::stray(std::string_view text) {
  add_stray(text, text.size(), false);
  return OtherLine{text};
}

void RunModel::add_stray(std::string_view text, std::uint64_t length, bool unterminated) {
  // A piece of a line (cut long, or the last one unterminated) after the closing line.
  if (closing_seen_ && misplaced_.empty()) {
    misplaced_ = "the stream went on after \"Shutting down...\"";
  }
  // Only the text kept counts towards the byte limit, not `length`, which may be larger for a line
  // that was cut.
  if (stray_.size() >= limits_.stray_lines || stray_bytes_ + text.size() > limits_.stray_bytes) {
    ++stray_dropped_;
    return;
  }
  stray_bytes_ += text.size();
  stray_.push_back(StrayLine{std::string(text), length, unterminated});
}

bool RunModel::complete() const {
  // A stream with greeting and closing line but no test is not complete.
  return greeting_seen_ && closing_seen_ && (!tests_.empty() || unkept_.closed > 0) && open_test() == nullptr &&
         !unkept_.open;
}

std::size_t RunModel::failure_count() const {
  std::size_t count = 0;
  for (const TestRecord& test : tests_) count += test.failures.size();
  // failures_dropped_ covers the whole run, including failure lines of tests beyond the limit.
  // Failures that only a summary claims are not in this count.
  return count + static_cast<std::size_t>(failures_dropped_);
}

bool RunModel::any_failed() const {
  return unkept_.failure_total() > 0 ||
         std::any_of(tests_.begin(), tests_.end(), [](const TestRecord& t) {
           // The second condition catches a test that is still open: its verdict is Incomplete
           // even when failure lines have arrived.
           return t.verdict() == Verdict::Failed || t.failure_lines() > 0;
         });
}

}  // namespace tevclient

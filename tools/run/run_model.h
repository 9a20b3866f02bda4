// What a run has reported so far: its tests, their failed subtests and where the stream stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/run/line_parser.h"
#include "tools/run/progress.h"

namespace tevclient {

struct Failure {
  long long subtest = 0;
  std::string file;
  int line = 0;
  std::string message;
};

enum class Verdict { Passed, Failed, Incomplete };
std::string_view verdict_name(Verdict verdict);

// a + b for counts from the wire, which may be anything up to the largest long long.
long long saturating_add(long long a, long long b);

struct TestRecord {
  int number = 0;
  // Subtests performed: from the summary line once the test is closed; before that the
  // highest subtest number seen in a failure line (a lower bound).
  long long subtests = 0;
  long long reported_failures = 0;  // from the summary line
  bool closed = false;              // its summary line arrived
  bool summary_failed = false;      // the summary's word was "failed", whatever its counts
  std::vector<Failure> failures;    // failure lines received and kept, in order
  long long failures_dropped = 0;   // failure lines beyond the run's limit: counted only
  std::optional<std::uint32_t> last_progress;  // of this test's random phase
  long long progress_lines = 0;
  // Its progress lines went 0, 100, 200, ... (hexadecimal), each the one after the last.
  bool progress_in_order = true;
  // Its failure lines' subtest numbers rose, each above the last.
  bool failures_in_order = true;
  double started_at = 0;                       // seconds since the run started
  double closed_at = 0;

  Verdict verdict() const;
  // The summary agrees with the failure lines received: its count is theirs, and a summary
  // that says "failed" has at least one failure.
  bool consistent() const;
  // Failures that the summary claims and no failure line shows: the count beyond the lines,
  // and one for a summary that says "failed" with no failure at all.
  long long unseen_failures() const;
  // Failure lines received, kept or not.
  long long failure_lines() const;
  // The larger of the summary's count and the failure lines received.
  long long failure_total() const;
  // Subtests known to have been performed: all of them once closed; for a test cut short the
  // most that its failure lines and progress lines prove.
  long long reached() const;
};

// A line that is not part of the program's report text, kept as received.
struct StrayLine {
  std::string text;           // at most the splitter's cap
  std::uint64_t length = 0;   // full length received
  bool unterminated = false;  // the stream ended inside this line
};

// The tests that began beyond the limit of tests kept: only counted. Their failures count as
// unexpected, since nothing is kept to sort them by.
struct UnkeptTests {
  long long closed = 0;    // whose summary line arrived
  long long failed = 0;    // of those, the ones with failures
  long long failures = 0;  // of those: for each, its summary's count or, if more, its failure lines
  long long subtests = 0;  // of those, from their summary lines
  bool open = false;       // one has begun (a failure or progress line) and not closed
  long long open_failure_lines = 0;  // of the one open
  int last_number = 0;               // of the last one closed
  long long last_failures = 0;       // likewise

  long long count() const { return saturating_add(closed, open ? 1 : 0); }
  long long failure_total() const { return saturating_add(failures, open_failure_lines); }
};

// How much a run keeps of what a server sends; the rest is only counted. The failure limit is
// far above a real run's worst case (every check of both tests failing: about 63,600).
struct KeepLimits {
  std::size_t failures = 250'000;
  std::size_t failure_bytes = 64 * 1024 * 1024;  // file names and messages
  std::size_t stray_lines = 10'000;
  std::size_t stray_bytes = 16 * 1024 * 1024;
  std::size_t tests = 1'000;  // a real run has two
};

class RunModel {
 public:
  // Stray lines kept at most by default, and their bytes; later ones are only counted.
  static constexpr std::size_t max_stray_lines = KeepLimits{}.stray_lines;
  static constexpr std::size_t max_stray_bytes = KeepLimits{}.stray_bytes;

  explicit RunModel(KeepLimits limits = {}) : limits_(limits) {}

  // Adds one complete line, `at` seconds after the run started, and returns what it was.
  ParsedLine add_line(std::string_view text, double at);
  // Adds a line that cannot be part of the report (cut short by the splitter or by the end
  // of the stream).
  void add_stray(std::string_view text, std::uint64_t length, bool unterminated);

  const std::vector<TestRecord>& tests() const { return tests_; }
  // Tests beyond the limit, and the limit.
  const UnkeptTests& unkept_tests() const { return unkept_; }
  std::size_t test_limit() const { return limits_.tests; }
  // The line added last was a report line of a test beyond the limit (counted, not kept).
  bool last_line_unkept() const { return unkept_line_ != 0 && unkept_line_ == lines_received_; }
  // The test that has begun but not closed, if any.
  const TestRecord* open_test() const;
  // The test that the next failure line would belong to.
  int current_test_number() const;

  bool greeting_seen() const { return greeting_seen_; }
  bool closing_seen() const { return closing_seen_; }
  // The greeting came other than once and first, or the closing line other than once and
  // last: the first such line, in words, or "".
  const std::string& misplaced_line() const { return misplaced_; }
  std::optional<std::uint32_t> last_progress() const { return last_progress_; }
  int progress_test() const { return progress_test_; }
  std::uint64_t lines_received() const { return lines_received_; }
  const std::vector<StrayLine>& stray_lines() const { return stray_; }
  std::uint64_t stray_lines_dropped() const { return stray_dropped_; }
  // Failure lines that were counted but not kept (beyond the limits, or of tests beyond it).
  long long failures_dropped() const { return failures_dropped_; }
  bool truncated() const {
    return failures_dropped_ > 0 || stray_dropped_ > 0 || unkept_.count() > 0;
  }
  // What this run keeps: for the limits of a later attempt.
  std::size_t failure_bytes_kept() const { return failure_bytes_; }
  std::size_t stray_bytes_kept() const { return stray_bytes_; }

  // The program greeted, said goodbye, and every test it began also closed.
  bool complete() const;
  std::size_t failure_count() const;
  bool any_failed() const;

 private:
  // The open test, or a new one; nullptr when no further test can be numbered or kept.
  TestRecord* open(std::optional<int> number = std::nullopt);
  void keep_failure(TestRecord& test, const FailureLine& failure);
  // A line that cannot be taken in (no test number left to give it): kept as a stray line.
  ParsedLine stray(std::string_view text);
  // The tests kept are as many as the limit allows and none is open: a line of another test
  // is only counted.
  bool beyond_test_limit() const;
  void count_unkept(const ParsedLine& parsed, double at);
  // Notes a greeting or closing line out of place, and any line after the closing line.
  void note_placement(const ParsedLine& parsed);

  KeepLimits limits_;
  std::vector<TestRecord> tests_;
  bool greeting_seen_ = false;
  bool closing_seen_ = false;
  std::string misplaced_;
  std::optional<std::uint32_t> last_progress_;
  int progress_test_ = 0;
  double last_close_at_ = 0;
  std::uint64_t lines_received_ = 0;
  std::vector<StrayLine> stray_;
  std::uint64_t stray_dropped_ = 0;
  std::size_t stray_bytes_ = 0;
  std::size_t failures_kept_ = 0;
  std::size_t failure_bytes_ = 0;
  long long failures_dropped_ = 0;
  UnkeptTests unkept_;
  std::uint64_t unkept_line_ = 0;  // lines_received_ when the last unkept line arrived
};

}  // namespace tevclient

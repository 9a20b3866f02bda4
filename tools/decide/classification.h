// Sorts the outcome of every check that did not simply pass: a failure nobody expected, an
// expected failure, a flake, or an expected failure that passed. Only the first and the last
// are unexpected and fail a run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "tools/decide/baseline.h"
#include "tools/decide/expectations.h"
#include "tools/run/run_model.h"
#include "tools/run/subtest_ranges.h"
#include "tools/run/vocabulary.h"

namespace tevclient {


// Asked now and then while classifying: true stops it (the deadline passed, an interrupt).
using StopCheck = std::function<bool()>;

// How one attempt saw one check.
enum class CheckSeen { NotReached, Passed, Failed };

// One check over the attempts made, in order; the last is the final attempt.
struct CheckHistory {
  int test = 0;
  long long subtest = 0;
  std::vector<CheckSeen> attempts;
  std::string_view message;  // of the failure being classified
  bool in_baseline = false;
};

struct CheckVerdict {
  std::optional<Outcome> outcome;  // nothing: a pass, or not reached by the final attempt
  std::string reason;              // why it does not count, e.g. the expectation's note
  int attempt = 0;                 // 1-based: the attempt whose failure is meant
};

// What one check comes to. A failure of the final attempt is a flake when another attempt
// passed it, else the first expectation entry that takes it in decides, then the baseline;
// else it fails. A final pass after an earlier failure is a flake; a final pass of a check
// that a fail entry lists by subtest (and no flake entry lists) is an unexpected pass.
CheckVerdict classify_check(const CheckHistory& check, const Expectations* expectations,
                            std::string_view baseline_file);

// A run may report a test number twice; each report of it is a test of its own. The final
// attempt's tests are therefore known by their record, not by their number.
struct ClassifiedFailure {
  int test = 0;
  // The test in the final attempt's run model: the one that holds the failure, or for a
  // failure of an earlier attempt the final attempt's report of the same test.
  const TestRecord* record = nullptr;
  const Failure* failure = nullptr;  // into the attempt's run model
  int attempt = 0;                   // 1-based
  Outcome outcome = Outcome::Fail;
  std::string reason;  // why it does not count, e.g. the expectation's note
};

// Checks listed as known failures that passed in the final attempt.
struct UnexpectedPasses {
  int test = 0;
  const TestRecord* record = nullptr;  // into the final attempt's run model
  SubtestRanges subtests;
  long long count = 0;
};

struct TestOutcomes {
  int test = 0;
  const TestRecord* record = nullptr;  // into the final attempt's run model
  long long failures = 0;  // failure lines of the final attempt, kept or not
  long long unexpected = 0;
  long long expected = 0;
  long long flakes = 0;  // of the final attempt's failures, and passes of earlier failures
  long long unexpected_passes = 0;
  // Failures that no kept line shows (beyond the limit, or counted only by the summary):
  // unexpected, since nothing can be known about them.
  long long not_classified = 0;
};

struct Classification {
  std::vector<ClassifiedFailure> failures;  // the final attempt's, in the order received
  // Failures of earlier attempts that the final attempt checked and passed.
  std::vector<ClassifiedFailure> earlier_flakes;
  std::vector<UnexpectedPasses> unexpected_passes;
  std::vector<TestOutcomes> tests;  // one per test of the final attempt
  // Failures of the final attempt's tests beyond the limit of tests kept: unexpected.
  long long unkept_failures = 0;
  // Stopped before every failure was looked at: those left count as unexpected.
  bool cut_short = false;

  long long unexpected_total() const;  // unexpected failures and passes
  long long total(Outcome outcome) const;
  // The entry of a test of the final attempt, or nullptr.
  const TestOutcomes* test(const TestRecord& record) const;
  // The entry of a failure of the final attempt, or nullptr.
  const ClassifiedFailure* of(const Failure* failure) const;

  std::unordered_map<const Failure*, std::size_t> index;  // into `failures`
};

// The subtests of the final attempt's test that failed unexpectedly, and the same as words
// for a line: "subtest 63389", "subtests 3,10-20" (cut after about `longest` characters).
SubtestRanges unexpected_subtests(const Classification& classification, const TestRecord& test);
std::string subtests_text(const SubtestRanges& subtests, std::size_t longest = 200);

// `attempts` are the runs made, the last being the final one. A failure is a flake when
// another attempt checked and passed it; otherwise the first expectation entry that takes
// it in decides, then the baseline; else it is unexpected.
Classification classify(const std::vector<const RunModel*>& attempts,
                        const Expectations* expectations, const Baseline* baseline,
                        std::string_view baseline_file = "", const StopCheck& stop = {});

}  // namespace tevclient

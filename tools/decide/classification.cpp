#include "tools/decide/classification.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <set>
#include <utility>

namespace tevclient {
namespace {

// A test as the attempts share it: its number, and how many earlier tests of the same
// attempt reported that number (0 but for a number reported again).
using TestKey = std::pair<int, int>;

// The key of every test of `run`, in its order.
std::vector<TestKey> keys_of(const RunModel& run) {
  std::map<int, int> reports;
  std::vector<TestKey> keys;
  for (const TestRecord& test : run.tests()) keys.push_back({test.number, reports[test.number]++});
  return keys;
}

// What one attempt did in one test.
struct TestChecks {
  long long reached = 0;
  std::set<long long> failed;
};

using AttemptChecks = std::map<TestKey, TestChecks>;

AttemptChecks checks_of(const RunModel& run) {
  AttemptChecks checks;
  const std::vector<TestKey> keys = keys_of(run);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const TestRecord& test = run.tests()[i];
    TestChecks& entry = checks[keys[i]];
    entry.reached = test.reached();
    for (const Failure& failure : test.failures) entry.failed.insert(failure.subtest);
  }
  return checks;
}

CheckSeen seen_in(const AttemptChecks& attempt, const TestKey& test, long long subtest) {
  const auto found = attempt.find(test);
  if (found == attempt.end() || subtest < 1) return CheckSeen::NotReached;
  if (found->second.failed.count(subtest)) return CheckSeen::Failed;
  return subtest <= found->second.reached ? CheckSeen::Passed : CheckSeen::NotReached;
}

CheckHistory history_of(const std::vector<AttemptChecks>& attempts, const TestKey& test,
                        long long subtest, std::string_view message, bool in_baseline) {
  CheckHistory history{test.first, subtest, {}, message, in_baseline};
  for (const AttemptChecks& attempt : attempts) history.attempts.push_back(seen_in(attempt, test, subtest));
  return history;
}

// Whether a passing check is one that the expectations say must fail: a fail entry lists it
// by subtest and no flake entry does (an entry with a pattern cannot see a pass).
bool listed_to_fail(const Expectations& expectations, int test, long long subtest) {
  bool listed = false;
  for (const Expectation& entry : expectations.entries) {
    if (entry.pattern >= 0 || !entry.covers(test, subtest)) continue;
    if (entry.outcome == Expected::Flake) return false;
    listed = true;
  }
  return listed;
}

std::string expectation_reason(const Expectation& entry, const std::string& file) {
  const std::string where = fmt::format("{} line {}", file, entry.line);
  const char* kind = entry.outcome == Expected::Fail ? "known failure" : "known flake";
  if (entry.note.empty()) return fmt::format("{} ({})", kind, where);
  return fmt::format("{}: {} ({})", kind, entry.note, where);
}

SubtestRanges points(const std::set<long long>& subtests) {
  SubtestRanges ranges;
  for (const long long subtest : subtests) ranges.push_back({subtest, subtest});
  return merged(std::move(ranges));
}

// The checks of `test` (reached so far) that the expectations say must fail.
UnexpectedPasses passes_of_known_failures(const Expectations& expectations, int test,
                                          long long reached, const SubtestRanges& failed_anywhere) {
  SubtestRanges expected_to_fail, may_flake;
  for (const Expectation& entry : expectations.entries) {
    if (entry.test && *entry.test != test) continue;
    if (entry.pattern >= 0) continue;  // a passing check has no message to match
    const SubtestRanges ranges =
        entry.every_subtest ? SubtestRanges{{1, std::max(reached, 1LL)}} : entry.subtests;
    auto& into = entry.outcome == Expected::Fail ? expected_to_fail : may_flake;
    into.insert(into.end(), ranges.begin(), ranges.end());
  }
  UnexpectedPasses passes;
  passes.test = test;
  if (reached < 1 || expected_to_fail.empty()) return passes;
  passes.subtests = without(without(clipped(merged(expected_to_fail), 1, reached), failed_anywhere),
                            merged(may_flake));
  passes.count = count_of(passes.subtests);
  return passes;
}

}  // namespace

CheckVerdict classify_check(const CheckHistory& check, const Expectations* expectations,
                            std::string_view baseline_file) {
  CheckVerdict verdict;
  if (check.attempts.empty()) return verdict;
  const std::size_t final_number = check.attempts.size();
  if (check.attempts.back() == CheckSeen::Failed) {
    verdict.attempt = static_cast<int>(final_number);
    for (std::size_t k = 0; k + 1 < final_number; ++k) {
      if (check.attempts[k] == CheckSeen::Passed) {
        return {Outcome::Flake, fmt::format("flake: passed in attempt {}", k + 1), verdict.attempt};
      }
    }
    const Expectation* known =
        expectations ? expectations->match(check.test, check.subtest, check.message) : nullptr;
    if (known) {
      verdict.outcome = known->outcome == Expected::Fail ? Outcome::ExpectedFail : Outcome::Flake;
      verdict.reason = expectation_reason(*known, expectations->file);
    } else if (check.in_baseline) {
      verdict.outcome = Outcome::ExpectedFail;
      verdict.reason = fmt::format("known failure: in the baseline {}", baseline_file);
    } else {
      verdict.outcome = Outcome::Fail;
    }
    return verdict;
  }
  if (check.attempts.back() != CheckSeen::Passed) return verdict;
  for (std::size_t k = 0; k + 1 < final_number; ++k) {
    if (check.attempts[k] == CheckSeen::Failed) {
      return {Outcome::Flake,
              fmt::format("flake: failed in attempt {}, passed in attempt {}", k + 1, final_number),
              static_cast<int>(k + 1)};
    }
  }
  if (expectations && listed_to_fail(*expectations, check.test, check.subtest)) {
    verdict.outcome = Outcome::UnexpectedPass;
    verdict.attempt = static_cast<int>(final_number);
  }
  return verdict;
}

long long Classification::unexpected_total() const {
  long long total = unkept_failures;
  for (const TestOutcomes& test : tests) {
    total = saturating_add(total, saturating_add(test.unexpected, test.unexpected_passes));
  }
  return total;
}

long long Classification::total(Outcome outcome) const {
  long long total = outcome == Outcome::Fail ? unkept_failures : 0;
  for (const TestOutcomes& test : tests) {
    const long long count = outcome == Outcome::Fail           ? test.unexpected
                            : outcome == Outcome::ExpectedFail ? test.expected
                            : outcome == Outcome::Flake        ? test.flakes
                                                               : test.unexpected_passes;
    total = saturating_add(total, count);
  }
  return total;
}

const ClassifiedFailure* Classification::of(const Failure* failure) const {
  const auto found = index.find(failure);
  return found == index.end() ? nullptr : &failures[found->second];
}

const TestOutcomes* Classification::test(const TestRecord& record) const {
  for (const TestOutcomes& entry : tests) {
    if (entry.record == &record) return &entry;
  }
  return nullptr;
}

namespace {

// What sorting a run's checks works from: every attempt's checks, where the final attempt's
// tests are, and the failures that the baseline knows.
struct SortingInputs {
  SortingInputs(const std::vector<const RunModel*>& runs, const Expectations* known,
                const Baseline* baseline, std::string_view baseline_name)
      : attempts(runs), expectations(known), baseline_file(baseline_name) {
    for (const RunModel* run : attempts) checks.push_back(checks_of(*run));
    final_keys = keys_of(*attempts.back());
    for (std::size_t i = 0; i < final_keys.size(); ++i) final_position[final_keys[i]] = i;
    if (baseline) {
      for (const BaselineTest& test : baseline->tests) {
        for (const Failure& failure : test.failures) in_baseline.insert({test.number, failure.subtest});
      }
    }
  }

  const std::vector<const RunModel*>& attempts;
  const Expectations* expectations;
  std::string_view baseline_file;
  std::vector<AttemptChecks> checks;
  std::vector<TestKey> final_keys;
  std::map<TestKey, std::size_t> final_position;  // into the final run's tests and the result's
  std::set<std::pair<int, long long>> in_baseline;
};

// Asks `stop` every 16 failures (a message on which the expectations' joint automaton outgrows
// its memory is searched pattern by pattern, which may take a while); once it said stop, the
// result is cut short for good.
class Stopping {
 public:
  Stopping(const StopCheck& stop, Classification& result) : stop_(stop), result_(result) {}
  bool operator()() {
    if (!result_.cut_short && stop_ && ++looked_at_ % 16 == 0 && stop_()) result_.cut_short = true;
    return result_.cut_short;
  }

 private:
  const StopCheck& stop_;
  Classification& result_;
  std::size_t looked_at_ = 0;
};

// The final attempt's tests and their failures, in the order received.
void sort_final_failures(const SortingInputs& in, Classification& result, Stopping& stopping) {
  const RunModel& final_run = *in.attempts.back();
  for (std::size_t position = 0; position < in.final_keys.size(); ++position) {
    const TestRecord& test = final_run.tests()[position];
    TestOutcomes outcomes;
    outcomes.test = test.number;
    outcomes.record = &test;
    outcomes.failures = test.failure_lines();
    // Failure lines beyond the limit, and failures that the summary counts (or a summary
    // that says "failed" and counts none) but no line reported, cannot be told apart: they
    // count.
    outcomes.not_classified = saturating_add(test.failures_dropped, test.unseen_failures());
    outcomes.unexpected = outcomes.not_classified;
    for (const Failure& failure : test.failures) {
      ClassifiedFailure entry{test.number, &test, &failure, static_cast<int>(in.attempts.size()),
                              Outcome::Fail, {}};
      if (!stopping()) {
        CheckVerdict verdict = classify_check(
            history_of(in.checks, in.final_keys[position], failure.subtest, failure.message,
                       in.in_baseline.count({test.number, failure.subtest}) > 0),
            in.expectations, in.baseline_file);
        entry.outcome = verdict.outcome.value_or(Outcome::Fail);
        entry.reason = std::move(verdict.reason);
      }
      ++(entry.outcome == Outcome::Fail           ? outcomes.unexpected
         : entry.outcome == Outcome::ExpectedFail ? outcomes.expected
                                                  : outcomes.flakes);
      result.index[&failure] = result.failures.size();
      result.failures.push_back(std::move(entry));
    }
    result.tests.push_back(outcomes);
  }
}

// Earlier failures that the final attempt checked and passed, each check once.
void sort_earlier_flakes(const SortingInputs& in, Classification& result, Stopping& stopping) {
  std::set<std::pair<TestKey, long long>> seen;
  for (std::size_t k = 0; k + 1 < in.attempts.size(); ++k) {
    const std::vector<TestKey> keys = keys_of(*in.attempts[k]);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const TestRecord& test = in.attempts[k]->tests()[i];
      for (const Failure& failure : test.failures) {
        if (stopping()) return;
        if (!seen.insert({keys[i], failure.subtest}).second) continue;
        CheckVerdict verdict = classify_check(
            history_of(in.checks, keys[i], failure.subtest, failure.message, false),
            in.expectations, in.baseline_file);
        if (verdict.outcome != Outcome::Flake || verdict.attempt != static_cast<int>(k + 1)) continue;
        // A flake of this kind passed in the final attempt, which therefore has the test.
        TestOutcomes& outcomes = result.tests[in.final_position.at(keys[i])];
        result.earlier_flakes.push_back({test.number, outcomes.record, &failure, verdict.attempt,
                                         Outcome::Flake, std::move(verdict.reason)});
        ++outcomes.flakes;
      }
    }
  }
}

// Checks that the expectations list as failing and that passed in the final attempt.
void sort_unexpected_passes(const SortingInputs& in, Classification& result) {
  for (std::size_t position = 0; position < result.tests.size(); ++position) {
    TestOutcomes& outcomes = result.tests[position];
    // Failures beyond the limit were not kept: which checks passed is unknown.
    if (outcomes.not_classified > 0) continue;
    const TestKey& key = in.final_keys[position];
    std::set<long long> failed_anywhere;
    for (const AttemptChecks& attempt : in.checks) {
      const auto found = attempt.find(key);
      if (found != attempt.end()) {
        failed_anywhere.insert(found->second.failed.begin(), found->second.failed.end());
      }
    }
    UnexpectedPasses passes = passes_of_known_failures(
        *in.expectations, outcomes.test, in.checks.back().at(key).reached, points(failed_anywhere));
    if (passes.count == 0) continue;
    passes.record = outcomes.record;
    outcomes.unexpected_passes = passes.count;
    result.unexpected_passes.push_back(std::move(passes));
  }
}

}  // namespace

Classification classify(const std::vector<const RunModel*>& attempts,
                        const Expectations* expectations, const Baseline* baseline,
                        std::string_view baseline_file, const StopCheck& stop) {
  Classification result;
  if (attempts.empty()) return result;
  result.unkept_failures = attempts.back()->unkept_tests().failure_total();
  const SortingInputs in(attempts, expectations, baseline, baseline_file);
  Stopping stopping(stop, result);
  sort_final_failures(in, result, stopping);
  if (result.cut_short) return result;
  sort_earlier_flakes(in, result, stopping);
  if (result.cut_short) return result;
  if (expectations) sort_unexpected_passes(in, result);
  return result;
}

SubtestRanges unexpected_subtests(const Classification& classification, const TestRecord& test) {
  SubtestRanges subtests;
  for (const ClassifiedFailure& entry : classification.failures) {
    if (entry.record == &test && entry.outcome == Outcome::Fail) {
      subtests.push_back({entry.failure->subtest, entry.failure->subtest});
    }
  }
  return merged(std::move(subtests));
}

std::string subtests_text(const SubtestRanges& subtests, std::size_t longest) {
  std::string list = subtest_list_text(subtests);
  if (list.size() > longest) {
    const std::size_t comma = list.rfind(',', longest);
    list = list.substr(0, comma == std::string::npos ? longest : comma) + ",...";
  }
  const bool one = subtests.size() == 1 && subtests[0].first == subtests[0].last;
  return (one ? "subtest " : "subtests ") + list;
}

}  // namespace tevclient

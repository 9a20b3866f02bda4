#include "tools/analysis/diagnosis/diagnosis.h"

#include <algorithm>
#include <bit>
#include <map>
#include <set>

#include "tools/analysis/diagnosis/checks.h"
#include "tools/analysis/diagnosis/mistakes.h"
#include "tools/run/message_fields.h"

namespace tevclient::diagnosis {
namespace {

// What the program clears the test buffer to before every copy.
constexpr int cleared_value = 0;

struct Observed {
  Check check;
  int measured = 0;
};

// A failure as read from its message.
struct ReadFailure {
  std::optional<Check> check;
  std::optional<long long> measured, expected;
};

// The checks that passed, with what each must read.
struct Passing {
  std::vector<Check> checks;
  std::vector<int> expected;
};

// Every single mistake, and every pair of them: any two may meet in one GPU.
std::vector<MistakeSet> candidates() {
  std::vector<MistakeSet> sets;
  const auto mistakes = known_mistakes();
  for (const MistakeInfo& info : mistakes) sets.push_back(static_cast<MistakeSet>(info.mistake));
  for (std::size_t i = 0; i < mistakes.size(); ++i) {
    for (std::size_t j = i + 1; j < mistakes.size(); ++j) {
      sets.push_back(static_cast<MistakeSet>(mistakes[i].mistake) |
                     static_cast<MistakeSet>(mistakes[j].mistake));
    }
  }
  return sets;
}

struct Candidate {
  MistakeSet set = 0;
  std::vector<bool> reproduces;  // per target failure
  long long count = 0;
  long long passing_changed = 0;
};

// The target failures the set reproduces, or nothing when it gives some failure a third value
// (neither the right one nor the one read).
std::optional<Candidate> try_candidate(MistakeSet set, const std::vector<Observed>& targets) {
  Candidate candidate;
  candidate.set = set;
  candidate.reproduces.assign(targets.size(), false);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const int value = check_output(targets[i].check, set);
    if (value == targets[i].measured) {
      candidate.reproduces[i] = true;
      ++candidate.count;
    } else if (value != check_output(targets[i].check)) {
      return std::nullopt;
    }
  }
  return candidate;
}

long long passing_changed(MistakeSet set, const Passing& passing) {
  long long changed = 0;
  for (std::size_t i = 0; i < passing.checks.size(); ++i) {
    changed += check_output(passing.checks[i], set) != passing.expected[i];
  }
  return changed;
}

// The random phase's failures must show the very cases that the generator draws; if one does
// not, the program's rand is another and the passed checks' inputs are not known.
bool sequence_agrees(const TestRecord& test, const std::vector<ReadFailure>& read,
                     const std::vector<Check>& checks) {
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (!read[i].check) continue;
    const long long subtest = test.failures[i].subtest;
    const std::size_t index = static_cast<std::size_t>(subtest - 1);
    if (subtest < 1 || index >= checks.size() || !(checks[index] == *read[i].check)) return false;
  }
  return true;
}

Passing passing_checks(const TestRecord& test, const std::vector<Check>& checks) {
  std::vector<bool> failed(checks.size());
  for (const Failure& failure : test.failures) {
    if (failure.subtest >= 1 && static_cast<std::size_t>(failure.subtest) <= checks.size()) {
      failed[static_cast<std::size_t>(failure.subtest - 1)] = true;
    }
  }
  Passing passing;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    if (failed[i]) continue;
    passing.checks.push_back(checks[i]);
    passing.expected.push_back(check_output(checks[i]));
  }
  return passing;
}

// The value most failures read, when at least two read it and they expected different values.
std::optional<ConstantReading> constant_reading(const std::vector<ReadFailure>& read,
                                                const Passing& passing, bool passing_known) {
  std::map<long long, std::pair<long long, std::set<long long>>> by_value;
  long long measured = 0;
  for (const ReadFailure& one : read) {
    if (!one.measured) continue;
    ++measured;
    auto& [count, expected] = by_value[*one.measured];
    ++count;
    if (one.expected && expected.size() < 2) expected.insert(*one.expected);
  }
  std::optional<ConstantReading> best;
  for (const auto& [value, entry] : by_value) {
    if (entry.first < 2 || entry.second.size() < 2) continue;
    if (best && best->failures >= entry.first) continue;
    best = ConstantReading{static_cast<int>(value), entry.first, value == cleared_value, false};
  }
  if (!best) return best;
  // Every check reads it: every failure, and every check that passed expected it.
  best->everywhere = passing_known && best->failures == static_cast<long long>(read.size()) &&
                     best->failures == measured &&
                     std::all_of(passing.expected.begin(), passing.expected.end(),
                                 [&](int v) { return v == best->value; });
  return best;
}

// Among `found`, those of the fewest mistakes that reproduce what the best one does.
Explanation alternatives_of(const std::vector<Candidate>& found, const Candidate& best) {
  Explanation explanation;
  explanation.failures = best.count;
  explanation.passing_changed = best.passing_changed;
  for (const Candidate& other : found) {
    if (std::popcount(other.set) == std::popcount(best.set) &&
        other.reproduces == best.reproduces) {
      explanation.mistakes.push_back(other.set);
    }
  }
  return explanation;
}

// The candidate that reproduces most, the one of fewer mistakes on a tie.
const Candidate* best_of(const std::vector<Candidate>& found) {
  const Candidate* best = nullptr;
  for (const Candidate& one : found) {
    if (one.count == 0) continue;
    if (!best || one.count > best->count ||
        (one.count == best->count && std::popcount(one.set) < std::popcount(best->set))) {
      best = &one;
    }
  }
  return best;
}

// The sets that give `value` on every failure set aside and change no passed check.
std::optional<Explanation> consistent_with(const std::vector<Candidate>& usable,
                                           const std::vector<Observed>& aside, int value) {
  std::vector<Candidate> fitting;
  for (const Candidate& candidate : usable) {
    const bool all = !aside.empty() && std::all_of(aside.begin(), aside.end(), [&](const Observed& o) {
      return check_output(o.check, candidate.set) == value;
    });
    if (all) fitting.push_back(candidate);
  }
  if (fitting.empty()) return std::nullopt;
  const auto fewest = std::min_element(fitting.begin(), fitting.end(), [](auto& x, auto& y) {
    return std::popcount(x.set) < std::popcount(y.set);
  });
  Explanation explanation;
  explanation.failures = static_cast<long long>(aside.size());
  for (const Candidate& one : fitting) {
    if (std::popcount(one.set) == std::popcount(fewest->set)) explanation.mistakes.push_back(one.set);
  }
  return explanation;
}

// Single mistakes that reproduce failures, but would change passed checks: the three that
// reproduce most.
std::vector<Explanation> near_misses(const std::vector<Candidate>& changing) {
  std::vector<Explanation> near;
  for (const Candidate& candidate : changing) {
    if (std::popcount(candidate.set) != 1 || candidate.count == 0) continue;
    near.push_back({{candidate.set}, candidate.count, candidate.passing_changed});
  }
  std::stable_sort(near.begin(), near.end(),
                   [](const Explanation& x, const Explanation& y) { return x.failures > y.failures; });
  if (near.size() > 3) near.resize(3);
  return near;
}

// Sorts the failures: set aside (a suspect constant reading), without inputs, disagreeing
// with the program's expected value, or a target to fit mistakes to.
void sort_failures(const std::vector<ReadFailure>& read, TestDiagnosis& diagnosis,
                   std::vector<Observed>& targets, std::vector<Observed>& aside) {
  const bool suspect = diagnosis.constant && diagnosis.constant->suspect();
  for (const ReadFailure& one : read) {
    const bool usable = one.check && one.measured && one.expected;
    if (suspect && one.measured && *one.measured == diagnosis.constant->value) {
      ++diagnosis.set_aside;
      if (usable && check_output(*one.check) == *one.expected) {
        aside.push_back({*one.check, static_cast<int>(*one.measured)});
      }
    } else if (!usable) {
      ++diagnosis.without_inputs;
    } else if (check_output(*one.check) != *one.expected) {
      ++diagnosis.model_disagrees;
    } else {
      targets.push_back({*one.check, static_cast<int>(*one.measured)});
    }
  }
}

void find_explanation(const std::vector<Observed>& targets, const std::vector<Observed>& aside,
                      const Passing& passing, TestDiagnosis& diagnosis) {
  std::vector<Candidate> usable, changing;
  for (const MistakeSet set : candidates()) {
    auto candidate = try_candidate(set, targets);
    if (!candidate || (candidate->count == 0 && aside.empty())) continue;
    candidate->passing_changed = passing_changed(set, passing);
    (candidate->passing_changed == 0 ? usable : changing).push_back(std::move(*candidate));
  }
  const auto target_count = static_cast<long long>(targets.size());
  if (const Candidate* best = best_of(usable)) {
    diagnosis.explained = alternatives_of(usable, *best);
    diagnosis.partial = best->count < target_count;
  }
  const long long explained = diagnosis.explained ? diagnosis.explained->failures : 0;
  diagnosis.unexplained =
      diagnosis.failures - diagnosis.set_aside - explained;
  if (diagnosis.constant && diagnosis.constant->suspect()) {
    diagnosis.consistent_with_constant = consistent_with(usable, aside, diagnosis.constant->value);
  }
  if (!diagnosis.explained || diagnosis.partial) diagnosis.would_change_passing = near_misses(changing);
}

}  // namespace

TestDiagnosis diagnose_test(const TestRecord& test) {
  FailureFields fields;
  fields.read_test(test);
  return diagnose_test(test, fields);
}

TestDiagnosis diagnose_test(const TestRecord& test, const FailureFields& fields_read) {
  TestDiagnosis diagnosis;
  diagnosis.test = test.number;
  diagnosis.record = &test;
  diagnosis.failures = static_cast<long long>(test.failures.size());
  std::vector<ReadFailure> read;
  read.reserve(test.failures.size());
  for (const Failure& failure : test.failures) {
    const MessageFields& fields = fields_read.of(failure);
    read.push_back({check_of_failure(failure.subtest, fields), fields.measured(), fields.expected()});
  }
  const std::vector<Check> checks = checks_of_test(test);
  diagnosis.passing_known = !checks.empty() && sequence_agrees(test, read, checks);
  const Passing passing = diagnosis.passing_known ? passing_checks(test, checks) : Passing{};
  diagnosis.constant = constant_reading(read, passing, diagnosis.passing_known);
  std::vector<Observed> targets, aside;
  sort_failures(read, diagnosis, targets, aside);
  find_explanation(targets, aside, passing, diagnosis);
  return diagnosis;
}

std::vector<TestDiagnosis> diagnose_run(const RunModel& model, const FailureFields& fields) {
  std::vector<TestDiagnosis> run;
  for (const TestRecord& test : model.tests()) {
    if (!test.failures.empty()) run.push_back(diagnose_test(test, fields));
  }
  return run;
}

std::string explanation_name(const Explanation& explanation) {
  std::string name;
  for (const MistakeSet set : explanation.mistakes) {
    name += (name.empty() ? "" : " or ") + mistakes_name(set);
  }
  return name;
}

}  // namespace tevclient::diagnosis

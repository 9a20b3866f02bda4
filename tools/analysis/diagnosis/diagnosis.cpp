#include "tools/analysis/diagnosis/diagnosis.h"

#include <algorithm>
#include <bit>
#include <map>
#include <set>

#include <fmt/format.h>

#include "tools/analysis/diagnosis/checks.h"
#include "tools/analysis/diagnosis/deviation_search.h"
#include "tools/analysis/diagnosis/mistakes.h"
#include "tools/run/message_fields.h"

namespace tevclient::diagnosis {
namespace {

// What the program clears the test buffer to before every copy.
constexpr int cleared_value = 0;

using Observed = Reading;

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

// A set tried: mistakes of the table and deviations, applied together.
struct Tried {
  MistakeSet mistakes = 0;
  std::vector<const Deviation*> parts;
  Deviations deviations;

  Variant variant() const { return {mistakes, parts.empty() ? nullptr : &deviations}; }
  int size() const { return std::popcount(mistakes) + static_cast<int>(parts.size()); }
  std::vector<std::string> words() const {
    std::vector<std::string> all;
    for (const Deviation* part : parts) all.push_back(part->words);
    return all;
  }
};

// Whether the set changes what some target failure reads.
bool changes_any(const Tried& tried, const std::vector<Observed>& targets,
                 const std::vector<int>& right) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (check_output(targets[i].check, tried.variant()) != right[i]) return true;
  }
  return false;
}

std::optional<Tried> merged(const Tried& x, const Tried& y) {
  Tried both;
  both.mistakes = x.mistakes | y.mistakes;
  both.parts = x.parts;
  both.parts.insert(both.parts.end(), y.parts.begin(), y.parts.end());
  for (const Deviation* part : both.parts) {
    if (!apply(*part, both.deviations)) return std::nullopt;
  }
  return both;
}

// Every single mistake and deviation, and every pair of those that change some failure: any
// two may meet in one GPU.
std::vector<Tried> sets_to_try(const std::vector<Deviation>& deviations,
                               const std::vector<Observed>& targets, const std::vector<int>& right) {
  std::vector<Tried> singles;
  for (const MistakeInfo& info : known_mistakes()) {
    singles.push_back({static_cast<MistakeSet>(info.mistake), {}, {}});
  }
  for (const Deviation& deviation : deviations) {
    Tried one;
    one.parts = {&deviation};
    if (apply(deviation, one.deviations)) singles.push_back(std::move(one));
  }
  std::vector<Tried> sets = singles;
  std::vector<const Tried*> relevant;
  for (const Tried& one : singles) {
    if (targets.empty() || changes_any(one, targets, right)) relevant.push_back(&one);
  }
  for (std::size_t i = 0; i < relevant.size(); ++i) {
    for (std::size_t j = i + 1; j < relevant.size(); ++j) {
      if (auto both = merged(*relevant[i], *relevant[j])) sets.push_back(std::move(*both));
    }
  }
  return sets;
}

struct Candidate {
  Tried tried;
  std::vector<bool> reproduces;  // per target failure
  long long count = 0;
  long long passing_changed = 0;
};

// The target failures the set reproduces, or nothing when it gives some failure a third value
// (neither the right one nor the one read).
std::optional<Candidate> try_candidate(const Tried& tried, const std::vector<Observed>& targets,
                                       const std::vector<int>& right) {
  Candidate candidate;
  candidate.reproduces.assign(targets.size(), false);
  const Variant variant = tried.variant();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const int value = check_output(targets[i].check, variant);
    if (value == unknown_output) continue;
    if (value == targets[i].measured) {
      candidate.reproduces[i] = true;
      ++candidate.count;
    } else if (value != right[i]) {
      return std::nullopt;
    }
  }
  candidate.tried = tried;
  return candidate;
}

long long passing_changed(const Variant& variant, const Passing& passing) {
  long long changed = 0;
  for (std::size_t i = 0; i < passing.checks.size(); ++i) {
    const int value = check_output(passing.checks[i], variant);
    changed += value != passing.expected[i] && value != unknown_output;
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

void add_alternative(Explanation& explanation, const Tried& tried) {
  ++explanation.alternatives;
  if (explanation.mistakes.size() == alternatives_named) return;
  explanation.mistakes.push_back(tried.mistakes);
  explanation.deviations.push_back(tried.words());
}

// Of `fitting`, those of the fewest mistakes and deviations; the named mistakes alone, when
// some of them fit as well as deviations do.
Explanation fewest_of(const std::vector<const Candidate*>& fitting) {
  int fewest = 1 << 30;
  bool plain = false;
  for (const Candidate* one : fitting) fewest = std::min(fewest, one->tried.size());
  for (const Candidate* one : fitting) {
    plain = plain || (one->tried.size() == fewest && one->tried.parts.empty());
  }
  Explanation explanation;
  for (const Candidate* one : fitting) {
    if (one->tried.size() == fewest && (!plain || one->tried.parts.empty())) {
      add_alternative(explanation, one->tried);
    }
  }
  return explanation;
}

// Among `found`, the alternatives that reproduce what the best one does.
Explanation alternatives_of(const std::vector<Candidate>& found, const Candidate& best) {
  std::vector<const Candidate*> same;
  for (const Candidate& other : found) {
    if (other.reproduces == best.reproduces) same.push_back(&other);
  }
  Explanation explanation = fewest_of(same);
  explanation.failures = best.count;
  explanation.passing_changed = best.passing_changed;
  return explanation;
}

// The candidate that reproduces most, the one of fewer mistakes on a tie.
const Candidate* best_of(const std::vector<Candidate>& found) {
  const Candidate* best = nullptr;
  for (const Candidate& one : found) {
    if (one.count == 0) continue;
    if (!best || one.count > best->count ||
        (one.count == best->count && one.tried.size() < best->tried.size())) {
      best = &one;
    }
  }
  return best;
}

// The sets that give what was read on every failure set aside and change no passed check.
std::optional<Explanation> consistent_with(const std::vector<Candidate>& usable,
                                           const std::vector<Observed>& aside, int value) {
  std::vector<const Candidate*> fitting;
  for (const Candidate& candidate : usable) {
    const Variant variant = candidate.tried.variant();
    const bool all = !aside.empty() && std::all_of(aside.begin(), aside.end(), [&](const Observed& o) {
      return check_output(o.check, variant) == value;
    });
    if (all) fitting.push_back(&candidate);
  }
  if (fitting.empty()) return std::nullopt;
  Explanation explanation = fewest_of(fitting);
  explanation.failures = static_cast<long long>(aside.size());
  return explanation;
}

// Single mistakes of the table that reproduce failures, but would change passed checks: the
// three that reproduce most.
std::vector<Explanation> near_misses(const std::vector<Candidate>& changing) {
  std::vector<Explanation> near;
  for (const Candidate& candidate : changing) {
    if (candidate.tried.size() != 1 || !candidate.tried.parts.empty() || candidate.count == 0) {
      continue;
    }
    Explanation one;
    add_alternative(one, candidate.tried);
    one.failures = candidate.count;
    one.passing_changed = candidate.passing_changed;
    near.push_back(std::move(one));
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

// Whether the variant gives what was read on every one of `aside` (none: false).
bool gives_on_all(const Variant& variant, const std::vector<Observed>& aside) {
  return !aside.empty() && std::all_of(aside.begin(), aside.end(), [&](const Observed& one) {
    return check_output(one.check, variant) == one.measured;
  });
}

void find_explanation(const std::vector<Observed>& targets, const std::vector<Observed>& aside,
                      const Passing& passing, TestDiagnosis& diagnosis) {
  std::vector<int> right;
  right.reserve(targets.size());
  for (const Observed& one : targets) right.push_back(check_output(one.check));
  // With no failure to fit, a set can only be consistent with the constant reading, and when
  // every check reads it none is said to be: then nothing is tried.
  const bool constant_everywhere = diagnosis.constant && diagnosis.constant->everywhere;
  const bool nothing_to_find = targets.empty() && (aside.empty() || constant_everywhere);
  std::vector<Observed> all = targets;
  all.insert(all.end(), aside.begin(), aside.end());
  const std::vector<Deviation> deviations =
      nothing_to_find ? std::vector<Deviation>{} : deviations_to_try(all);
  std::vector<Candidate> usable, changing;
  const std::vector<Tried> sets =
      nothing_to_find ? std::vector<Tried>{} : sets_to_try(deviations, targets, right);
  for (const Tried& tried : sets) {
    auto candidate = try_candidate(tried, targets, right);
    if (!candidate || (candidate->count == 0 && aside.empty())) continue;
    // A set that reproduces no failure counts only if it gives the constant on every failure
    // set aside (most do not, seen at the first): the passed checks need not be tried.
    if (candidate->count == 0 && !gives_on_all(candidate->tried.variant(), aside)) continue;
    candidate->passing_changed = passing_changed(candidate->tried.variant(), passing);
    (candidate->passing_changed == 0 ? usable : changing).push_back(std::move(*candidate));
  }
  const auto target_count = static_cast<long long>(targets.size());
  if (const Candidate* best = best_of(usable)) {
    diagnosis.explained = alternatives_of(usable, *best);
    diagnosis.partial = best->count < target_count;
  }
  const long long explained = diagnosis.explained ? diagnosis.explained->failures : 0;
  diagnosis.unexplained = diagnosis.failures - diagnosis.set_aside - explained;
  // When every check reads the constant, a set that gives it on every failure set aside gives
  // it everywhere: it says no more than the reading (a copy whose red and alpha take channels
  // that hold 0 writes nothing the checks can see).
  if (diagnosis.constant && diagnosis.constant->suspect() && !diagnosis.constant->everywhere) {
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
  for (std::size_t i = 0; i < explanation.mistakes.size(); ++i) {
    std::string one = mistakes_name(explanation.mistakes[i]);
    if (i < explanation.deviations.size()) {
      for (const std::string& words : explanation.deviations[i]) {
        one += (one.empty() ? "\"" : " + \"") + words + "\"";
      }
    }
    name += (name.empty() ? "" : " or ") + one;
  }
  const long long more = explanation.alternatives - static_cast<long long>(explanation.mistakes.size());
  if (more > 0) name += fmt::format(" (or {} more set{} that fit as well)", more, more == 1 ? "" : "s");
  return name;
}

}  // namespace tevclient::diagnosis

#include "tools/analysis/diagnosis/diagnosis.h"

#include <algorithm>
#include <bit>
#include <fmt/format.h>

#include "tools/analysis/diagnosis/checks.h"
#include "tools/analysis/diagnosis/mistakes.h"
#include "tools/run/message_fields.h"

namespace tevclient::diagnosis {
namespace {

struct Observed {
  Check check;
  int measured = 0;
};

// Every single mistake, and every pair of those that can meet in one result.
std::vector<MistakeSet> candidates() {
  std::vector<MistakeSet> sets;
  const auto mistakes = known_mistakes();
  for (std::size_t i = 0; i < mistakes.size(); ++i) {
    sets.push_back(static_cast<MistakeSet>(mistakes[i].mistake));
  }
  for (std::size_t i = 0; i < mistakes.size(); ++i) {
    for (std::size_t j = i + 1; j < mistakes.size(); ++j) {
      if (mistakes[i].combines && mistakes[j].combines) {
        sets.push_back(static_cast<MistakeSet>(mistakes[i].mistake) |
                       static_cast<MistakeSet>(mistakes[j].mistake));
      }
    }
  }
  return sets;
}

struct Candidate {
  MistakeSet set = 0;
  std::vector<bool> reproduces;  // per observed failure
  long long passing_changed = 0;
};

// The candidate's reproduced failures, or nothing when it contradicts a failure.
std::optional<Candidate> try_candidate(MistakeSet set, const std::vector<Observed>& observed) {
  Candidate candidate;
  candidate.set = set;
  candidate.reproduces.assign(observed.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < observed.size(); ++i) {
    const int value = check_output(observed[i].check, set);
    if (value == observed[i].measured) {
      candidate.reproduces[i] = any = true;
    } else if (value != check_output(observed[i].check)) {
      return std::nullopt;  // it changes this result, but to another value
    }
  }
  if (!any) return std::nullopt;
  return candidate;
}

long long passing_changed(MistakeSet set, const std::vector<Check>& checks,
                          const std::vector<bool>& failed) {
  long long changed = 0;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    if (!failed[i] && check_output(checks[i], set) != check_output(checks[i])) ++changed;
  }
  return changed;
}

// The random phase's failures must show the very cases that the generator draws; if one does
// not, the program's rand is another and the passed checks' inputs are not known.
bool sequence_agrees(const std::vector<Observed>& observed, const std::vector<long long>& subtests,
                     const std::vector<Check>& checks) {
  for (std::size_t i = 0; i < observed.size(); ++i) {
    const std::size_t index = static_cast<std::size_t>(subtests[i] - 1);
    if (subtests[i] < 1 || index >= checks.size() || !(checks[index] == observed[i].check)) {
      return false;
    }
  }
  return true;
}

long long count_remaining(const Candidate& candidate, const std::vector<bool>& taken) {
  long long count = 0;
  for (std::size_t i = 0; i < taken.size(); ++i) count += candidate.reproduces[i] && !taken[i];
  return count;
}

// Groups the failures greedily: the candidate that reproduces most of those not yet taken,
// the one of fewer mistakes on a tie; candidates that take exactly the same failures are
// named together.
void group_failures(std::vector<Candidate>& usable, TestDiagnosis& diagnosis,
                    std::vector<bool>& taken) {
  while (true) {
    const Candidate* best = nullptr;
    long long best_count = 0;
    for (const Candidate& candidate : usable) {
      const long long count = count_remaining(candidate, taken);
      if (count > best_count ||
          (count == best_count && best && count > 0 &&
           std::popcount(candidate.set) < std::popcount(best->set))) {
        best = &candidate;
        best_count = count;
      }
    }
    if (!best) return;
    Explanation explanation;
    explanation.failures = best_count;
    std::vector<bool> group(taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) group[i] = best->reproduces[i] && !taken[i];
    for (const Candidate& candidate : usable) {
      if (std::popcount(candidate.set) != std::popcount(best->set)) continue;
      bool same = true;
      for (std::size_t i = 0; i < taken.size() && same; ++i) {
        same = (candidate.reproduces[i] && !taken[i]) == group[i];
      }
      if (same) explanation.mistakes.push_back(candidate.set);
    }
    for (std::size_t i = 0; i < taken.size(); ++i) taken[i] = taken[i] || group[i];
    diagnosis.explained.push_back(std::move(explanation));
  }
}

}  // namespace

TestDiagnosis diagnose_test(const TestRecord& test) {
  TestDiagnosis diagnosis;
  diagnosis.test = test.number;
  diagnosis.record = &test;
  diagnosis.failures = static_cast<long long>(test.failures.size());
  std::vector<Observed> observed;
  std::vector<long long> subtests;
  for (const Failure& failure : test.failures) {
    const MessageFields fields = read_message_fields(failure.subtest, failure.message);
    const auto check = check_of_failure(failure.subtest, fields);
    if (!check || !fields.measured || !fields.expected) {
      ++diagnosis.without_inputs;
    } else if (check_output(*check) != *fields.expected) {
      ++diagnosis.model_disagrees;
    } else {
      observed.push_back({*check, static_cast<int>(*fields.measured)});
      subtests.push_back(failure.subtest);
    }
  }
  const std::vector<Check> checks = checks_of_test(test);
  diagnosis.passing_known = !checks.empty() && sequence_agrees(observed, subtests, checks);
  std::vector<bool> failed(checks.size());
  for (const Failure& failure : test.failures) {
    if (failure.subtest >= 1 && static_cast<std::size_t>(failure.subtest) <= checks.size()) {
      failed[static_cast<std::size_t>(failure.subtest - 1)] = true;
    }
  }
  std::vector<Candidate> usable, changing;
  for (const MistakeSet set : candidates()) {
    auto candidate = try_candidate(set, observed);
    if (!candidate) continue;
    if (diagnosis.passing_known) candidate->passing_changed = passing_changed(set, checks, failed);
    (candidate->passing_changed == 0 ? usable : changing).push_back(std::move(*candidate));
  }
  std::vector<bool> taken(observed.size());
  group_failures(usable, diagnosis, taken);
  long long taken_count = std::count(taken.begin(), taken.end(), true);
  diagnosis.unexplained = diagnosis.failures - taken_count;
  // Single mistakes that would reproduce failures left unexplained, but change passed checks.
  for (const Candidate& candidate : changing) {
    const long long count = count_remaining(candidate, taken);
    if (std::popcount(candidate.set) != 1 || count == 0) continue;
    Explanation near;
    near.mistakes = {candidate.set};
    near.failures = count;
    near.passing_changed = candidate.passing_changed;
    diagnosis.would_change_passing.push_back(std::move(near));
  }
  std::sort(diagnosis.would_change_passing.begin(), diagnosis.would_change_passing.end(),
            [](const Explanation& x, const Explanation& y) { return x.failures > y.failures; });
  if (diagnosis.would_change_passing.size() > 3) diagnosis.would_change_passing.resize(3);
  return diagnosis;
}

std::vector<TestDiagnosis> diagnose_run(const RunModel& model) {
  std::vector<TestDiagnosis> run;
  for (const TestRecord& test : model.tests()) {
    if (!test.failures.empty()) run.push_back(diagnose_test(test));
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

namespace {

std::string failures(long long count) {
  return fmt::format("{} failure{}", count, count == 1 ? "" : "s");
}

}  // namespace

std::vector<std::string> diagnosis_lines(const TestDiagnosis& diagnosis) {
  std::vector<std::string> lines;
  for (const Explanation& explanation : diagnosis.explained) {
    lines.push_back(fmt::format("explained by {}: {} of {} failures",
                                explanation_name(explanation), explanation.failures,
                                diagnosis.failures));
  }
  if (diagnosis.unexplained > 0) {
    std::string line = "no known mistake explains " + failures(diagnosis.unexplained);
    if (diagnosis.without_inputs > 0) {
      line += fmt::format(" ({} carry no inputs)", diagnosis.without_inputs);
    }
    lines.push_back(line);
  }
  for (const Explanation& near : diagnosis.would_change_passing) {
    lines.push_back(fmt::format("{} reproduces {}, but it would also change {} passing check{}",
                                explanation_name(near), failures(near.failures),
                                near.passing_changed, near.passing_changed == 1 ? "" : "s"));
  }
  if (diagnosis.model_disagrees > 0) {
    lines.push_back("the client's model expects another value than the program in " +
                    failures(diagnosis.model_disagrees));
  }
  if (!diagnosis.passing_known) {
    lines.push_back("the checks that passed are not known, so they were not taken into account");
  }
  return lines;
}

}  // namespace tevclient::diagnosis

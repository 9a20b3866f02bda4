/*
 * Counts how the failures of a test spread over the settings in their messages and writes the
 * result as one line. triage_run() collects pointers to a test's failures, triage_failures()
 * tallies values and combinations in maps and sorts them by count, and triage_text() separates
 * what the failures share from what varies. The records and failures stay in the model, which must
 * outlive the pointers kept here.
 */
#include "tools/analysis/triage.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <map>

#include "tools/run/message_fields.h"
#include "tools/run/progress.h"

namespace tevclient {
namespace {

// Numbers in numeric order, words in text order, numbers first.
bool value_before(const std::string& a, const std::string& b) {
  double x = 0, y = 0;
  const bool a_number = std::from_chars(a.data(), a.data() + a.size(), x).ec == std::errc();
  const bool b_number = std::from_chars(b.data(), b.data() + b.size(), y).ec == std::errc();
  if (a_number != b_number) return a_number;
  // Numbers that are equal but written differently, such as "1" and "1.0", fall through to text
  // order, so the result does not depend on the input order.
  if (a_number && x != y) return x < y;
  return a < b;
}

std::vector<ValueCount> by_count(const std::map<std::string, long long>& counts) {
  std::vector<ValueCount> values;
  for (const auto& [value, count] : counts) values.push_back({value, count});
  // Ties are settled by value: "9" and "10" with equal counts come out as 9, 10, although the map
  // holds "10" first.
  std::stable_sort(values.begin(), values.end(), [](const ValueCount& a, const ValueCount& b) {
    return a.count != b.count ? a.count > b.count : value_before(a.value, b.value);
  });
  return values;
}

}  // namespace

TestTriage triage_failures(int test, const std::vector<const Failure*>& failures) {
  FailureFields fields;
  for (const Failure* failure : failures) fields.read_failure(*failure);
  return triage_failures(test, failures, fields);
}

TestTriage triage_failures(int test, const std::vector<const Failure*>& failures,
                           const FailureFields& read) {
  TestTriage triage;
  triage.test = test;
  triage.failures = static_cast<long long>(failures.size());
  // The map below sorts by name, so this list keeps the order in which fields were first met, with
  // "check" in front.
  std::vector<std::string> order{"check"};
  std::map<std::string, std::map<std::string, long long>> counts;
  std::map<std::vector<std::pair<std::string, std::string>>, long long> combinations;
  bool one_reading = failures.size() >= 2;
  for (const Failure* failure : failures) {
    const MessageFields& fields = read.of(*failure);
    const std::optional<long long> measured = fields.measured();
    // Once false this stays false: a missing reading or a second value rules out a common one. The
    // first failure passes because there is nothing to compare with yet.
    one_reading = one_reading && measured &&
                  (!triage.same_reading || *triage.same_reading == *measured);
    if (one_reading) triage.same_reading = measured;
    const std::string check(fields.check());
    ++counts["check"][check];
    std::vector<std::pair<std::string, std::string>> combination{{"check", check}};
    for (const auto& [field, value] : fields.settings()) {
      if (std::find(order.begin(), order.end(), field) == order.end()) order.emplace_back(field);
      ++counts[std::string(field)][std::string(value)];
      // The difference is counted as a field but kept out of the combination, where it would split
      // failures that have the same settings.
      if (field != "difference") combination.emplace_back(field, value);
    }
    ++combinations[combination];
  }
  for (const std::string& field : order) {
    FieldGroup group{field, by_count(counts[field]), 0};
    for (const ValueCount& value : group.values) group.counted += value.count;
    triage.fields.push_back(std::move(group));
  }
  // Readings 0, 0, 5 leave 0 stored when the third fails the test, so the value is dropped here.
  if (!one_reading) triage.same_reading.reset();
  for (const auto& [settings, count] : combinations) triage.combinations.push_back({settings, count});
  // Combinations with equal counts keep the map's order, so which ones survive the cut to
  // max_combinations is repeatable.
  std::stable_sort(triage.combinations.begin(), triage.combinations.end(),
                   [](const Combination& a, const Combination& b) { return a.count > b.count; });
  if (triage.combinations.size() > max_combinations) triage.combinations.resize(max_combinations);
  return triage;
}

std::vector<TestTriage> triage_run(const RunModel& model, const FailureFields& fields) {
  std::vector<TestTriage> all;
  for (const TestRecord& test : model.tests()) {
    if (test.failures.empty()) continue;
    std::vector<const Failure*> failures;
    for (const Failure& failure : test.failures) failures.push_back(&failure);
    all.push_back(triage_failures(test.number, failures, fields));
    // This pointer is what RunAnalysis::triage_of() searches by.
    all.back().record = &test;
  }
  return all;
}

std::string triage_text(const TestTriage& triage, std::size_t max_values) {
  std::string shared, spread;
  for (const FieldGroup& group : triage.fields) {
    if (group.values.empty()) continue;
    // A single value counts as shared only if the whole number of failures names it. With 342
    // failures, op=Subtract counted 342 times goes under "all", while 300 times becomes "by op:
    // Subtract 300".
    if (group.values.size() == 1 && group.counted == triage.failures) {
      shared += fmt::format("{}{}={}", shared.empty() ? "" : ", ", group.field,
                            group.values[0].value);
      continue;
    }
    std::string values;
    for (std::size_t i = 0; i < group.values.size() && i < max_values; ++i) {
      values += fmt::format("{}{} {}", i ? ", " : "", group.values[i].value, group.values[i].count);
    }
    // Says how many distinct values were left out, not how many failures they stand for.
    if (group.values.size() > max_values) {
      values += fmt::format(" and {} more values", group.values.size() - max_values);
    }
    spread += fmt::format("; by {}: {}", group.field, values);
  }
  std::string text = counted(triage.failures, "failure");
  if (!shared.empty()) text += (triage.failures == 1 ? ": " : ", all ") + shared;
  text += spread;
  if (triage.same_reading) text += fmt::format("; every one read {}", *triage.same_reading);
  return text;
}

}  // namespace tevclient

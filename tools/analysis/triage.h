// What many failures have in common: per test, how the failures spread over the settings that
// their messages name (operation, scale, bias, clamp; the konst selector; the difference of
// the measured from the expected value), and the combinations of settings met most often.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/run/message_fields.h"
#include "tools/run/run_model.h"

namespace tevclient {

struct ValueCount {
  std::string value;
  long long count = 0;
};

struct FieldGroup {
  std::string field;
  std::vector<ValueCount> values;  // most frequent first
  long long counted = 0;           // failures that name this field
};

struct Combination {
  std::vector<std::pair<std::string, std::string>> settings;
  long long count = 0;
};

struct TestTriage {
  int test = 0;
  const TestRecord* record = nullptr;  // the run's test, when triaged from a run
  long long failures = 0;
  std::vector<FieldGroup> fields;          // "check" first, then in the messages' order
  std::vector<Combination> combinations;   // most frequent first, at most max_combinations
  // The one value that every failure measured, when there are two or more and all measured the
  // same (a GPU that leaves the copy unwritten reads one value everywhere).
  std::optional<long long> same_reading;
};

inline constexpr std::size_t max_combinations = 5;

// `fields` holds the failures' fields, read once; without it they are read here.
TestTriage triage_failures(int test, const std::vector<const Failure*>& failures,
                           const FailureFields& fields);
TestTriage triage_failures(int test, const std::vector<const Failure*>& failures);

// Every test of the run with failures, over the failures kept.
std::vector<TestTriage> triage_run(const RunModel& model, const FailureFields& fields);

// "342 failures, all check=random, op=Subtract; by bias: +0.5 301, 0 41; by ..." with at most
// `max_values` values per field, and "; every one read 0" when they all read one value.
std::string triage_text(const TestTriage& triage, std::size_t max_values = 6);

}  // namespace tevclient

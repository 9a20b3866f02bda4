// Which known implementation mistakes explain a test's failures.
//
// First the readings themselves: when a group of failures all read one value whatever they
// expected (most often 0, what the program clears the test buffer to before every copy), that
// is said before any mistake, since a copy that writes nothing or a draw that draws nothing
// gives it too. Where that reading is suspect (it is the cleared value, or every check of the
// test reads it), the failures that read it support no mistake: a mistake is only believed
// on checks where its value differs from that reading.
//
// A set of mistakes (one, or two of any kinds, always applied to the model together) is
// named when it reproduces every failure it is said to explain and changes no check that
// passed. Beside the named mistakes the search tries deviations that take a value
// (deviation_search.h), alone and in pairs with each other and with the mistakes. Sets of the same size that fit the same failures are given as alternatives; where
// only few checks support a set it is only "consistent with" them. When no set reproduces
// every failure, the set that reproduces most of them (contradicting none, changing no passed
// check) is given as a part, with the rest left unexplained.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/analysis/diagnosis/combiner_model.h"
#include "tools/run/message_fields.h"
#include "tools/run/run_model.h"

namespace tevclient::diagnosis {

// Fewer supporting checks than this, and a set is only "consistent with" the failures.
constexpr long long few_checks = 3;
// At most this many alternatives are named; the others are counted.
constexpr std::size_t alternatives_named = 3;

struct Explanation {
  std::vector<MistakeSet> mistakes;  // more than one: each fits the same failures
  // Beside each alternative's mistakes, the deviations found by the search, in words ("an
  // addition rounds with 127, not 128"); as many entries as `mistakes`.
  std::vector<std::vector<std::string>> deviations;
  // All the alternatives that fit, of which `mistakes` holds the first few.
  long long alternatives = 0;
  long long failures = 0;            // failures it reproduces
  long long passing_changed = 0;     // checks that passed but that it would change
};

// One value read by a group of failures with different expected values.
struct ConstantReading {
  int value = 0;
  long long failures = 0;    // failures that read it
  bool cleared = false;      // it is what the program clears the test buffer to
  bool everywhere = false;   // every check of the test reads it (as far as known)
  // Whether it is suspect: then the failures that read it support no mistake.
  bool suspect() const { return cleared || everywhere; }
};

struct TestDiagnosis {
  int test = 0;
  const TestRecord* record = nullptr;    // the test diagnosed
  long long failures = 0;                // failures kept
  std::optional<ConstantReading> constant;
  long long set_aside = 0;               // failures that read a suspect constant
  // A set that reproduces every failure but those set aside (explained.failures of them),
  // or, without one, the set that reproduces most (partial is then true).
  std::optional<Explanation> explained;
  bool partial = false;
  // Sets that give the suspect constant reading on every failure set aside, though no check
  // tells them apart from it.
  std::optional<Explanation> consistent_with_constant;
  long long unexplained = 0;             // failures no set takes in (set-aside ones not counted)
  long long without_inputs = 0;          // of those: messages that carry no inputs
  long long model_disagrees = 0;         // of those: the message's expected value is not the model's
  std::vector<Explanation> would_change_passing;  // reproduce failures, but change passed checks
  bool passing_known = false;            // whether passed checks were taken into account
};

// `fields` holds the failures' fields, read once; without it they are read here.
TestDiagnosis diagnose_test(const TestRecord& test, const FailureFields& fields);
TestDiagnosis diagnose_test(const TestRecord& test);

// Every test of the run with failures.
std::vector<TestDiagnosis> diagnose_run(const RunModel& model, const FailureFields& fields);

// "explained by "Subtract rounds like Add": 342 of 342 failures", ""X" reproduces 342 of 736
// failures; 394 unexplained: the GPU gets more wrong", ...
std::vector<std::string> diagnosis_lines(const TestDiagnosis& diagnosis);

// What a one-line message says of the diagnosis: the constant reading, and the set named
// with the one sentence of each of its mistakes, joined with "; "; empty when neither.
std::string diagnosis_headline(const TestDiagnosis& diagnosis);

// "\"Subtract rounds like Add\"" or "\"A\" or \"B\"".
std::string explanation_name(const Explanation& explanation);

}  // namespace tevclient::diagnosis

// The checks of the run as the diagnosis sees them: what each one sets up, from a failure's
// message or, for checks that passed, from the test's fixed order of checks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/analysis/diagnosis/combiner_model.h"
#include "tools/run/message_fields.h"
#include "tools/run/run_model.h"

namespace tevclient::diagnosis {

enum class CheckKind { Sweep, Random, Compare, Konst };

struct Check {
  CheckKind kind = CheckKind::Sweep;
  CombinerCase inputs;  // the random phase's case
  int value = 0;        // the sweep's register value, the compare run or the konst step
  bool operator==(const Check&) const = default;
};

// What the check must read back on a GPU with `mistakes`.
int check_output(const Check& check, Variant variant = {});

// The check a failure message describes, when it carries its inputs.
std::optional<Check> check_of_failure(long long subtest, const MessageFields& fields);

// Every check of a closed test, indexed by subtest - 1, when the test's order of checks is
// known (test 1: the sweep, the random phase, two compare runs; test 2: 64 konst checks and
// Half); empty otherwise.
std::vector<Check> checks_of_test(const TestRecord& test);

}  // namespace tevclient::diagnosis

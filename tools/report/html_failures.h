// The failures table of the results page, for any number of failures: the failures are
// compact data in the page (a table of row kinds and one flat array of numbers), which the
// page's script renders a page of rows at a time and sorts and filters as data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/decide/classification.h"
#include "tools/run/run_report.h"

namespace tevclient {

// A message cut at its numbers: "Got 5, expected 6" is the parts "Got ", ", expected ", ""
// and the numbers 5 and 6. Only numbers after "=" or a space and before ",", ":" or the end,
// written as the page would write them again (no leading zero, no "-0", at most 9 digits),
// are cut out, so that parts and numbers give back the message exactly.
struct MessageTemplate {
  std::vector<std::string> parts;  // numbers.size() + 1
  std::vector<long long> numbers;
};
MessageTemplate message_template(std::string_view message);

// The heading, the counts, the filter box, the empty table and the data of every failure
// (the last attempt's, then the flakes of earlier attempts).
std::string failures_section(const RunReport& report, const Classification& classification);

}  // namespace tevclient

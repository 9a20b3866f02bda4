// --write-expectations: an expectations file from a run or from an earlier --json file, so
// that a team starts from what its GPU does today.
#pragma once

#include <ostream>
#include <string>

#include <cstddef>
#include <vector>

#include "tools/decide/expectations.h"
#include "tools/run/exit_status.h"
#include "tools/run/run_report.h"
#include "tools/run/subtest_ranges.h"

namespace tevclient {

// One line of a written expectations file: a test's subtests of one kind, as ranges.
struct WrittenEntry {
  Expected outcome = Expected::Fail;
  int test = 0;
  SubtestRanges subtests;
  std::string note;
  bool operator==(const WrittenEntry&) const = default;
};

// The lines for `checks` (one per failed subtest, in any order, repeats allowed): per test,
// its failures and then its flakes, runs of subtests joined into ranges, a subtest that is
// both a failure and a flake written as a flake. A line holds at most `max_list` characters
// of subtests; its note is the first subtest's message, cut short, after the count of the
// subtests it holds when there are several.
std::vector<WrittenEntry> compact_expectations(const std::vector<ExpectationLine>& checks,
                                               std::size_t max_list = 480);
// The text of the file: `header` as comment lines, then one line per entry.
std::string written_expectations_text(const std::vector<std::string>& header,
                                      const std::vector<WrittenEntry>& entries);

// Every failure of the final attempt as "fail", those that passed in another attempt as
// "flake" (also those that failed only in earlier attempts), compacted as above.
bool write_expectations_from_run(const std::string& path, const RunReport& report,
                                 std::string& error);

// The failures of a results file as "fail" lines; tells `out` what it wrote.
ExitStatus write_expectations_from_json(const std::string& json_path, const std::string& path,
                                        std::ostream& out, std::ostream& err);

}  // namespace tevclient

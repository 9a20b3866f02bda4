/*
 * Turns failures into the lines of an expectations file, taken either from a run in memory or from
 * a results file. Both paths gather ExpectationLine entries, render them under the same header and
 * write the text in one call. Only the run path can mark flakes, because it has a classification
 * to consult; the other writes each failure as Fail.
 */
#include "tools/written_expectations.h"

#include <fmt/format.h>

#include "tools/classification.h"
#include "tools/expectations.h"
#include "tools/output_files.h"
#include "tools/results_json.h"

namespace tevclient {
namespace {

std::vector<std::string> header(const std::string& source) {
  return {"tevtest-client expectations: known failures (fail) and flakes (flake) of a GPU.",
          "Written from " + source + ".",
          "Each line: fail|flake TEST SUBTESTS [/MESSAGE PATTERN/] [# NOTE]; see tools/README.md.",
          "Delete a line when its check passes again."};
}

}  // namespace

bool write_expectations_from_run(const std::string& path, const RunReport& report,
                                 std::string& error) {
  // Declared in this scope because the returned reference may point into it and is used until the
  // lines are built.
  Classification storage;
  const Classification& classification = classification_of(report, storage);
  std::vector<ExpectationLine> lines;
  for (const TestRecord& test : report.model.tests()) {
    for (const Failure& failure : test.failures) {
      const ClassifiedFailure* entry = classification.of(&failure);
      // The start of the reason text decides here: a flake with a differently worded reason, or a
      // failure with no entry, becomes Fail. Rewording that text where it is made would change the
      // file.
      const bool flake = entry && entry->outcome == Outcome::Flake &&
                         entry->reason.starts_with("flake: passed in attempt");
      lines.push_back({flake ? Expected::Flake : Expected::Fail, test.number, failure.subtest,
                       failure.message});
    }
  }
  // These come from a separate list and go after the loop above, so a test's lines need not be
  // adjacent. Each entry needs a non-null failure.
  for (const ClassifiedFailure& entry : classification.earlier_flakes) {
    lines.push_back({Expected::Flake, entry.test, entry.failure->subtest, entry.failure->message});
  }
  const std::string source = fmt::format("a run at {} on {} ({})", report.address,
                                         iso8601_utc(report.started), report.outcome);
  return write_file_whole(path, expectations_text(header(source), lines), error);
}

ExitStatus write_expectations_from_json(const std::string& json_path, const std::string& path,
                                        std::ostream& out, std::ostream& err) {
  std::string error;
  const auto results = read_json_baseline(json_path, error);
  if (!results) {
    err << "tevtest-client: " << error << '\n';
    return ExitStatus::UsageError;
  }
  std::vector<ExpectationLine> lines;
  for (const BaselineTest& test : results->tests) {
    for (const Failure& failure : test.failures) {
      lines.push_back({Expected::Fail, test.number, failure.subtest, failure.message});
    }
  }
  // With no failures the file is still written, from an empty list of lines.
  if (!write_file_whole(path, expectations_text(header("the results file " + json_path), lines),
                        error)) {
    err << "tevtest-client: " << error << '\n';
    return ExitStatus::UsageError;
  }
  // Only a count of 1 takes the singular; an empty list reads "0 expectations".
  out << fmt::format("Wrote {} to {}\n", lines.size() == 1 ? "1 expectation" : std::to_string(lines.size()) + " expectations", path);
  return ExitStatus::Passed;
}

}  // namespace tevclient

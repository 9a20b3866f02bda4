// The diagnosis of a test in words: the summary's lines, which the JSON and the page repeat.
#include <fmt/format.h>

#include "tools/analysis/diagnosis/diagnosis.h"
#include "tools/analysis/diagnosis/mistakes.h"

namespace tevclient::diagnosis {
namespace {

std::string failures(long long count) {
  return fmt::format("{} failure{}", count, count == 1 ? "" : "s");
}

std::string checks(long long count) {
  return fmt::format("{} check{}", count, count == 1 ? "" : "s");
}

// `all` is the test's whole failure count, not just those with a readable value. A value that is
// neither the cleared one nor read everywhere gets the first sentence alone.
std::string constant_line(const ConstantReading& constant, long long all) {
  std::string line = fmt::format("{} of {} failures read {} whatever they expected",
                                 constant.failures, all, constant.value);
  if (constant.everywhere) line += ", as every check of the test does";
  if (constant.cleared) line += fmt::format(" ({} is what the program clears the buffer to)",
                                            constant.value);
  // Most of the failures: the copy may well be what is wrong.
  if (constant.everywhere || (constant.suspect() && constant.failures * 2 > all)) {
    // Reached with 6 of 10 failures reading the cleared value (12 > 10), but not with 5 of 10:
    // exactly half is not most.
    line += ": the copy may write nothing, or nothing was drawn";
  }
  return line;
}

// The caller must have checked that `explained` is set. Partial is tested before the few-checks
// limit, so a partial set that reproduces 2 failures is still worded as a part, never as
// "consistent with".
std::string explained_line(const TestDiagnosis& diagnosis) {
  const Explanation& explanation = *diagnosis.explained;
  const std::string name = explanation_name(explanation);
  if (diagnosis.partial) {
    // The two counts need not add up to the total, because failures set aside are in neither: of
    // 100 failures with 30 set aside and 40 reproduced, 30 are unexplained.
    std::string line =
        fmt::format("{} reproduces {} of {} failures; {} unexplained", name, explanation.failures,
                    diagnosis.failures, diagnosis.unexplained);
    if (diagnosis.without_inputs > 0) {
      line += fmt::format(" ({} carry no inputs)", diagnosis.without_inputs);
    }
    return line + ": the GPU gets more wrong";
  }
  if (explanation.failures < few_checks) {
    // Noun and verb take their "s" in opposite cases: "only 1 check supports it", "only 2 checks
    // support it".
    return fmt::format("consistent with {}: {} of {} failures (only {} support{} it)", name,
                       explanation.failures, diagnosis.failures,
                       checks(explanation.failures), explanation.failures == 1 ? "s" : "");
  }
  return fmt::format("explained by {}: {} of {} failures", name, explanation.failures,
                     diagnosis.failures);
}

// One line per mistake the explanation names: "\"Half is 127\": the Half colour input is 127
// instead of 128".
// Each mistake once, though both the constant reading's sets and the explanation name it.
void add_sentences(const Explanation& explanation, std::vector<std::string>& lines,
                   MistakeSet& said) {
  // The alternatives' bits are merged first, so a mistake shared by several gets one sentence, and
  // the sentences follow the table's order rather than that of the alternatives. Deviations get
  // none: their words already stand in the explanation's name.
  MistakeSet named = 0;
  for (const MistakeSet set : explanation.mistakes) named |= set;
  for (const MistakeInfo& info : known_mistakes()) {
    if (has(named, info.mistake) && !has(said, info.mistake)) {
      lines.push_back(fmt::format("\"{}\": {}", info.name, info.what));
    }
  }
  // Updated only after the loop, and kept by the caller, so that a later call with another
  // explanation skips what this one said.
  said |= named;
}

}  // namespace

std::vector<std::string> diagnosis_lines(const TestDiagnosis& diagnosis) {
  std::vector<std::string> lines;
  MistakeSet said = 0;
  if (diagnosis.constant) lines.push_back(constant_line(*diagnosis.constant, diagnosis.failures));
  if (diagnosis.consistent_with_constant) {
    // Reads `constant` without a check: the diagnosis sets `consistent_with_constant` only where
    // there is a suspect constant reading, and a TestDiagnosis built otherwise must keep to that.
    lines.push_back(fmt::format(
        "the {} that read {} are consistent with {} too, but no check tells it from that reading",
        failures(diagnosis.consistent_with_constant->failures), diagnosis.constant->value,
        explanation_name(*diagnosis.consistent_with_constant)));
  }
  if (diagnosis.explained) lines.push_back(explained_line(diagnosis));
  // The sentences of the mistakes named, once each, after the lines that name them.
  if (diagnosis.explained) add_sentences(*diagnosis.explained, lines, said);
  if (diagnosis.consistent_with_constant) {
    add_sentences(*diagnosis.consistent_with_constant, lines, said);
  }
  // A partial explanation has already given this count in its own line. A full one can still leave
  // some, since it only has to fit failures with usable inputs: with 4 of 10 explained and 6
  // without inputs, this line reports the 6.
  if (diagnosis.unexplained > 0 && !diagnosis.partial) {
    std::string line = "no known mistake explains " + failures(diagnosis.unexplained);
    if (diagnosis.without_inputs > 0) {
      line += fmt::format(" ({} carry no inputs)", diagnosis.without_inputs);
    }
    lines.push_back(line);
  }
  for (const Explanation& near : diagnosis.would_change_passing) {
    lines.push_back(fmt::format("{} reproduces {}, but it would also change {} passing {}",
                                explanation_name(near), failures(near.failures),
                                near.passing_changed, near.passing_changed == 1 ? "check" : "checks"));
  }
  // These failures are counted in `unexplained` as well, so the numbers of the two lines must not
  // be added.
  if (diagnosis.model_disagrees > 0) {
    lines.push_back("the client's model expects another value than the program in " +
                    failures(diagnosis.model_disagrees));
  }
  // Without the passed checks no set can be seen to change one, so near misses stay empty and an
  // explanation above has been held against the failures alone.
  if (!diagnosis.passing_known) {
    lines.push_back("the checks that passed are not known, so they were not taken into account");
  }
  return lines;
}

}  // namespace tevclient::diagnosis

namespace tevclient::diagnosis {

// Leaves out the sets that merely agree with the constant reading, the near misses and the remarks
// on the model and the passed checks. What is unexplained shows only through the line of a partial
// explanation.
std::string diagnosis_headline(const TestDiagnosis& diagnosis) {
  std::vector<std::string> lines;
  MistakeSet said = 0;
  if (diagnosis.constant) lines.push_back(constant_line(*diagnosis.constant, diagnosis.failures));
  if (diagnosis.explained) {
    lines.push_back(explained_line(diagnosis));
    add_sentences(*diagnosis.explained, lines, said);
  }
  std::string text;
  // The separator depends on `text` being empty, which holds only before the first line, as no
  // line is itself empty.
  for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
  return text;
}

}  // namespace tevclient::diagnosis

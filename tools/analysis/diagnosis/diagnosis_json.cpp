/*
 * Turns a finished diagnosis into one JSON object, judging nothing anew except whether an
 * explanation rests on few checks. Explanations and near misses share one converter, so their
 * common keys match, and each alternative is written twice in the same order: once by names, once
 * by sentences. The text lines come from the same diagnosis, so words and counts agree.
 */
#include "tools/analysis/diagnosis/diagnosis_json.h"

#include "tools/analysis/diagnosis/mistakes.h"

namespace tevclient::diagnosis {
namespace {

// Each alternative as a list of the mistakes' names (or their one sentences).
// A deviation found by the search is its own sentence.
nlohmann::json alternatives(const Explanation& explanation, bool sentences) {
  // Stays parallel to `mistakes`: entry i under "mistakes" and entry i under "what" are the same
  // alternative. One made only of deviations has no mistake bits, so its entry holds just their
  // words, alike in both lists.
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < explanation.mistakes.size(); ++i) {
    nlohmann::json names = nlohmann::json::array();
    for (const MistakeInfo& info : known_mistakes()) {
      if (has(explanation.mistakes[i], info.mistake)) names.push_back(sentences ? info.what : info.name);
    }
    if (i < explanation.deviations.size()) {
      for (const std::string& words : explanation.deviations[i]) names.push_back(words);
    }
    list.push_back(std::move(names));
  }
  return list;
}

nlohmann::json explanation_json(const Explanation& explanation) {
  // "alternatives" can exceed the length of the lists, since only the first `alternatives_named`
  // are stored: 5 that fit give 3 entries and the number 5.
  return {{"mistakes", alternatives(explanation, false)},
          {"what", alternatives(explanation, true)},
          {"alternatives", explanation.alternatives},
          {"failures", explanation.failures}};
}

nlohmann::json near_misses(const std::vector<Explanation>& list) {
  nlohmann::json json = nlohmann::json::array();
  for (const Explanation& explanation : list) {
    nlohmann::json item = explanation_json(explanation);
    // Only near misses carry this count; the sets behind the other explanations change no passed
    // check.
    item["passing_changed"] = explanation.passing_changed;
    json.push_back(std::move(item));
  }
  return json;
}

nlohmann::json constant_json(const std::optional<ConstantReading>& constant) {
  // Null means no constant reading was found, which differs from a reading whose value is 0.
  if (!constant) return nullptr;
  return {{"value", constant->value},
          {"failures", constant->failures},
          {"cleared", constant->cleared},
          {"everywhere", constant->everywhere},
          {"suspect", constant->suspect()}};
}

}  // namespace

nlohmann::json diagnosis_to_json(const TestDiagnosis& diagnosis) {
  nlohmann::json explained = nlohmann::json::array();
  if (diagnosis.explained) {
    nlohmann::json item = explanation_json(*diagnosis.explained);
    item["partial"] = diagnosis.partial;
    // A full fit on 2 failures is true here, on 3 false; a partial one is false however few it
    // reproduces, as in the text lines.
    item["consistent_only"] = !diagnosis.partial && diagnosis.explained->failures < few_checks;
    explained.push_back(std::move(item));
  }
  return {{"failures", diagnosis.failures},
          {"lines", diagnosis_lines(diagnosis)},
          {"constant_reading", constant_json(diagnosis.constant)},
          {"set_aside", diagnosis.set_aside},
          {"consistent_with_constant", diagnosis.consistent_with_constant
                                           ? explanation_json(*diagnosis.consistent_with_constant)
                                           : nlohmann::json(nullptr)},
          {"explained", std::move(explained)},
          {"unexplained", diagnosis.unexplained},
          {"without_inputs", diagnosis.without_inputs},
          {"model_disagrees", diagnosis.model_disagrees},
          {"would_change_passing", near_misses(diagnosis.would_change_passing)},
          {"passing_known", diagnosis.passing_known}};
}

}  // namespace tevclient::diagnosis

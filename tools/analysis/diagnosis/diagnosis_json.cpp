#include "tools/analysis/diagnosis/diagnosis_json.h"

#include "tools/analysis/diagnosis/mistakes.h"

namespace tevclient::diagnosis {
namespace {

nlohmann::json alternatives(const Explanation& explanation) {
  nlohmann::json list = nlohmann::json::array();
  for (const MistakeSet set : explanation.mistakes) {
    nlohmann::json names = nlohmann::json::array();
    for (const MistakeInfo& info : known_mistakes()) {
      if (has(set, info.mistake)) names.push_back(info.name);
    }
    list.push_back(std::move(names));
  }
  return list;
}

nlohmann::json explanations(const std::vector<Explanation>& list, bool with_passing) {
  nlohmann::json json = nlohmann::json::array();
  for (const Explanation& explanation : list) {
    nlohmann::json item = {{"mistakes", alternatives(explanation)},
                           {"failures", explanation.failures}};
    if (with_passing) item["passing_changed"] = explanation.passing_changed;
    json.push_back(std::move(item));
  }
  return json;
}

}  // namespace

nlohmann::json diagnosis_to_json(const TestDiagnosis& diagnosis) {
  return {{"failures", diagnosis.failures},
          {"lines", diagnosis_lines(diagnosis)},
          {"explained", explanations(diagnosis.explained, false)},
          {"unexplained", diagnosis.unexplained},
          {"without_inputs", diagnosis.without_inputs},
          {"model_disagrees", diagnosis.model_disagrees},
          {"would_change_passing", explanations(diagnosis.would_change_passing, true)},
          {"passing_known", diagnosis.passing_known}};
}

}  // namespace tevclient::diagnosis

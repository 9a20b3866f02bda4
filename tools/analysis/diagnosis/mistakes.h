// The named implementation mistakes the diagnosis knows: each is one small change to the
// client's model (combiner_model.h). To add one, add a bit to Mistake, make the model honour
// it, add a row to the table in mistakes.cpp, and give the reference GPU its fault switch.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tools/analysis/diagnosis/combiner_model.h"

namespace tevclient::diagnosis {

struct MistakeInfo {
  Mistake mistake;
  std::string_view name;  // what the summary prints, e.g. "Subtract rounds like Add"
  std::string_view what;  // one sentence for the documentation and the page
  // The reference GPU's fault switch (TEVTEST_GPU_FAULTS) that makes this mistake; a test
  // holds the two lists against each other.
  std::string_view fault;
};

std::span<const MistakeInfo> known_mistakes();

// "Subtract rounds like Add" or "Subtract rounds like Add" + "lerp factor not widened".
std::string mistakes_name(MistakeSet set);

}  // namespace tevclient::diagnosis

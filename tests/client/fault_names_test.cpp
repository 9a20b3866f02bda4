// The client's table of mistakes and the reference GPU's fault switches name each other: every
// mistake is made by a switch of that name, and every switch stands for a mistake, but for the
// few that no mistake of the table can stand for (listed here, with why).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "gpu/fault_injection.h"
#include "tools/analysis/diagnosis/mistakes.h"

namespace {

// Switches that are no mistake of the table, and what the diagnosis says of them instead.
const std::map<std::string, std::string> switches_without_a_mistake = {
    // The capture reads each byte shifted right by 2 or 3: no check sees the low two bits.
    {"six_bit_expand_without_top_bits", "fails no check"},
    // Every check reads 0: the diagnosis says so first and names no mistake.
    {"efb_copy_writes_nothing", "the constant reading"},
};

TEST(FaultNames, EveryMistakeIsASwitchAndEverySwitchAMistake) {
  std::set<std::string> switches;
  for (const hostgpu::FaultDescription& fault : hostgpu::KnownFaults()) {
    switches.emplace(fault.name);
  }
  std::set<std::string> named_by_mistakes;
  for (const tevclient::diagnosis::MistakeInfo& info : tevclient::diagnosis::known_mistakes()) {
    const std::string fault(info.fault);
    EXPECT_TRUE(switches.contains(fault)) << info.name << " names no switch: " << fault;
    EXPECT_TRUE(named_by_mistakes.insert(fault).second) << fault << " stands for two mistakes";
    EXPECT_FALSE(switches_without_a_mistake.contains(fault)) << fault;
  }
  for (const std::string& name : switches) {
    EXPECT_TRUE(named_by_mistakes.contains(name) || switches_without_a_mistake.contains(name))
        << "the switch " << name << " is no mistake of the client's table";
  }
  for (const auto& [name, why] : switches_without_a_mistake) {
    EXPECT_TRUE(switches.contains(name)) << name << " (" << why << ") is no switch";
  }
}

}  // namespace

#include "fault_injection.h"

#include <array>
#include <utility>

namespace hostgpu {
namespace {

constexpr std::array<std::pair<std::string_view, Fault>, 5> kNames = {{
    {"subtract_rounds_like_add", Fault::kSubtractRoundsLikeAdd},
    {"c_not_widened", Fault::kCNotWidened},
    {"konst_three_eighths_off_by_one", Fault::kKonstThreeEighthsOffByOne},
    {"alpha_compare_reads_alpha_inputs", Fault::kAlphaCompareReadsAlphaInputs},
    {"six_bit_expand_without_top_bits", Fault::kSixBitExpandWithoutTopBits},
}};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

void SetInjectedFaults(uint32_t mask) { g_injected_faults.store(mask, std::memory_order_relaxed); }

uint32_t InjectedFaults() { return g_injected_faults.load(std::memory_order_relaxed); }

std::optional<uint32_t> ParseFaultList(std::string_view list) {
  uint32_t mask = 0;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view name = Trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    if (name.empty()) continue;
    bool known = false;
    for (const auto& [text, fault] : kNames) {
      if (text == name) {
        mask |= static_cast<uint32_t>(fault);
        known = true;
      }
    }
    if (!known) return std::nullopt;
  }
  return mask;
}

std::string FaultListText(uint32_t mask) {
  std::string text;
  for (const auto& [name, fault] : kNames) {
    if ((mask & static_cast<uint32_t>(fault)) == 0) continue;
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

}  // namespace hostgpu

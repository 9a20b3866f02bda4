// Deliberate faults for proving that the program notices a wrong GPU. All are off unless a
// test switches them on; the units consult them with one relaxed load of a global.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hostgpu {

enum class Fault : uint32_t {
  kSubtractRoundsLikeAdd = 1u << 0,         // subtraction rounds with 128 instead of 127
  kCNotWidened = 1u << 1,                   // c is used as 0..255 without c + (c >> 7)
  kKonstThreeEighthsOffByOne = 1u << 2,     // konst V3_8 gives 95 instead of 96
  kAlphaCompareReadsAlphaInputs = 1u << 3,  // alpha R8/GR16/BGR24 use the alpha combiner's a, b
  kSixBitExpandWithoutTopBits = 1u << 4,    // 6-bit channels copied out as v << 2
  kBiasAfterScale = 1u << 5,                // the bias added after scaling or halving
  kDivide2RoundsLerp = 1u << 6,             // Divide2 rounds the lerp like the other scales
  kDivide2HalvesRoundingUp = 1u << 7,       // Divide2 halves as (sum + 1) >> 1
  kClampIgnored = 1u << 8,                  // a clamped result limited like an unclamped one
  kClampKeepsNegatives = 1u << 9,           // clamping limits only above 255
  kInputsSignExtended = 1u << 10,           // a, b, c read as signed 8-bit values
  kRegistersNotSignExtended = 1u << 11,     // TEV colour registers' 11-bit fields read unsigned
  kResultsWrap = 1u << 12,                  // unclamped results wrap within 11 bits
  kStagePassesDOn = 1u << 13,               // every stage outputs its d input alone
  kCompareGreaterOrEqual = 1u << 14,        // the GT comparison true for equal operands
  kCompareOperandsSwapped = 1u << 15,       // comparisons take b against a
  kKonstFractionsRoundDown = 1u << 16,      // konst fractions 255 * n / 8 rounded down
  kKonstAlphaWholeColourReadsRed = 1u << 17,  // kasel K0..K3 give the konst colour's red
  kHalfIs127 = 1u << 18,                    // the Half colour input is 127
  kEfbCopyWritesNothing = 1u << 19,         // an EFB copy writes no byte
};

inline std::atomic<uint32_t> g_injected_faults{0};

inline bool FaultInjected(Fault fault) {
  return (g_injected_faults.load(std::memory_order_relaxed) & static_cast<uint32_t>(fault)) != 0;
}

void SetInjectedFaults(uint32_t mask);
uint32_t InjectedFaults();

// Whether the fault switch (faults/) is linked into this executable or module: it says so
// before anything runs. A GPU without it cannot honour TEVTEST_GPU_FAULTS.
inline std::atomic<bool> g_fault_switch_linked{false};
inline bool FaultSwitchLinked() { return g_fault_switch_linked.load(std::memory_order_relaxed); }

// A fault by its name, with one line on what it breaks and which check sees it.
struct FaultDescription {
  std::string_view name;
  Fault fault;
  std::string_view breaks;
};

// Every fault, in the enumerators' order.
std::span<const FaultDescription> KnownFaults();

// Names as in the enumerators, in snake case ("subtract_rounds_like_add", "c_not_widened",
// ...). A comma-separated list gives their union; an empty list gives 0; an unknown name gives
// nullopt.
std::optional<uint32_t> ParseFaultList(std::string_view list);

// The comma-separated names of the faults in `mask`.
std::string FaultListText(uint32_t mask);

}  // namespace hostgpu

// Sets of subtest numbers as sorted, disjoint, inclusive ranges ("12,15,20-25").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevclient {

struct SubtestRange {
  long long first = 0;
  long long last = 0;  // inclusive
  bool operator==(const SubtestRange&) const = default;
};

using SubtestRanges = std::vector<SubtestRange>;

// Sorted, with overlapping and touching ranges joined.
SubtestRanges merged(SubtestRanges ranges);
// The part of `ranges` (merged) within first..last.
SubtestRanges clipped(const SubtestRanges& ranges, long long first, long long last);
// `ranges` (merged) without the numbers in `removed` (merged).
SubtestRanges without(const SubtestRanges& ranges, const SubtestRanges& removed);
// How many numbers the ranges hold (merged), at most the largest long long.
long long count_of(const SubtestRanges& ranges);

// "3", "3-7" or a comma-separated list of them; numbers 1 or more, first <= last.
std::optional<SubtestRanges> parse_subtest_list(std::string_view text);
// The list as parse_subtest_list reads it.
std::string subtest_list_text(const SubtestRanges& ranges);

}  // namespace tevclient

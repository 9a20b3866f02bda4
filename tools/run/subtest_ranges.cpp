/*
 * Does set arithmetic on subtest numbers held as inclusive ranges, and converts them from and to
 * text. merged establishes the form the other operations rely on: sorted, disjoint and with gaps
 * between ranges. parse_subtest_list ends with it, so its result can go straight into clipped,
 * without or count_of.
 */
#include "tools/run/subtest_ranges.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "tools/run/run_model.h"

namespace tevclient {
namespace {

// Refuses empty text, trailing characters ("12x"), overflow, zero and negative numbers; from_chars
// itself takes neither a leading space nor a plus sign.
std::optional<long long> positive_number(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

SubtestRanges merged(SubtestRanges ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const SubtestRange& a, const SubtestRange& b) { return a.first < b.first; });
  SubtestRanges out;
  for (const SubtestRange& range : ranges) {
    if (range.first > range.last) continue;
    // The LLONG_MAX test comes first because last + 1 would overflow there. The + 1 joins
    // neighbours: 3-5 and 6-9 become 3-9.
    if (!out.empty() && (out.back().last == LLONG_MAX || range.first <= out.back().last + 1)) {
      // The earlier range may contain the later one: 1-10 followed by 2-3 must stay 1-10.
      out.back().last = std::max(out.back().last, range.last);
    } else {
      out.push_back(range);
    }
  }
  return out;
}

SubtestRanges clipped(const SubtestRanges& ranges, long long first, long long last) {
  SubtestRanges out;
  for (const SubtestRange& range : ranges) {
    const SubtestRange part{std::max(range.first, first), std::min(range.last, last)};
    if (part.first <= part.last) out.push_back(part);
  }
  return out;
}

// Both lists are sorted, so r never moves back. k runs ahead separately because one removed range
// can reach into several ranges. For 1-10 without 3-4 and 8-12, the pieces are 1-2 and 5-7, and
// nothing is left after 8.
SubtestRanges without(const SubtestRanges& ranges, const SubtestRanges& removed) {
  SubtestRanges out;
  std::size_t r = 0;
  for (SubtestRange range : ranges) {
    while (r < removed.size() && removed[r].last < range.first) ++r;
    std::size_t k = r;
    bool left = true;
    while (k < removed.size() && removed[k].first <= range.last) {
      if (removed[k].first > range.first) out.push_back({range.first, removed[k].first - 1});
      if (removed[k].last >= range.last) {
        left = false;
        break;
      }
      // Cannot overflow: this removed range ends before range.last.
      range.first = removed[k].last + 1;
      ++k;
    }
    if (left) out.push_back(range);
  }
  return out;
}

long long count_of(const SubtestRanges& ranges) {
  long long count = 0;
  for (const SubtestRange& range : ranges) {
    // last - first + 1 cannot overflow for first >= 1 unless the range is 1..LLONG_MAX.
    count = saturating_add(count, saturating_add(range.last - range.first, 1));
  }
  return count;
}

std::optional<SubtestRanges> parse_subtest_list(std::string_view text) {
  SubtestRanges ranges;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    const auto first = positive_number(item.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : positive_number(item.substr(dash + 1));
    // An empty item fails here, so empty text, "3,", "-3" and "3-" are all refused as a whole; no
    // partial list is returned.
    if (!first || !last || *first > *last) return std::nullopt;
    ranges.push_back({*first, *last});
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return merged(std::move(ranges));
}

std::string subtest_list_text(const SubtestRanges& ranges) {
  std::string text;
  for (const SubtestRange& range : ranges) {
    if (!text.empty()) text += ',';
    text += std::to_string(range.first);
    if (range.last != range.first) text += "-" + std::to_string(range.last);
  }
  return text;
}

}  // namespace tevclient

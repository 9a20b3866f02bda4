// The fmt formatter of an enumeration that has a table of names.
//
// An enumeration's formatter derives from EnumFormatter and passes its names up:
//
//   template <>
//   struct fmt::formatter<TevOp> : EnumFormatter<TevOp::Sub>
//   {
//     constexpr formatter() : EnumFormatter({"Add", "Subtract"}) {}
//   };
//
// Presentations: "{}" or "{:u}" prints "Subtract (1)", "{:n}" the name alone, "Subtract",
// and "{:s}" the value as source text, "0x1u /* Subtract */". A value without a name (beyond
// the table or with a null entry) prints as "Invalid (5)", or "0x5u /* Invalid */" with "s".
// Any other format specification is a format error.

#pragma once

#include <cstdint>
#include <type_traits>

#include <fmt/format.h>

#include "Common/EnumMap.h"

template <auto last_member, typename T = decltype(last_member)>
class EnumFormatter
{
public:
  constexpr auto parse(fmt::format_parse_context& ctx)
  {
    auto it = ctx.begin();
    if (it != ctx.end() && (*it == 'n' || *it == 's' || *it == 'u'))
      format_type = *it++;
    // Whatever is left over makes fmt report the format specification as unknown.
    return it;
  }

  template <typename FormatContext>
  auto format(const T& e, FormatContext& ctx) const
  {
    const auto value = static_cast<std::uint32_t>(e);
    const bool has_name = m_names.InBounds(e) && m_names[e] != nullptr;
    switch (format_type)
    {
    case 'n':
      if (has_name)
        return fmt::format_to(ctx.out(), "{}", m_names[e]);
      return fmt::format_to(ctx.out(), "Invalid ({})", value);
    case 's':
      if (has_name)
        return fmt::format_to(ctx.out(), "{:#x}u /* {} */", value, m_names[e]);
      return fmt::format_to(ctx.out(), "{:#x}u /* Invalid */", value);
    default:
      if (has_name)
        return fmt::format_to(ctx.out(), "{} ({})", m_names[e], value);
      return fmt::format_to(ctx.out(), "Invalid ({})", value);
    }
  }

protected:
  using array_type = Common::EnumMap<const char*, last_member>;

  constexpr explicit EnumFormatter(const array_type names) : m_names(names) {}

private:
  const array_type m_names;
  char format_type = 'u';
};

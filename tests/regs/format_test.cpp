// Register values in messages: enumerations with their names, fields as their values.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Common/EnumFormatter.h"
#include "gxtest/BPMemory.h"

// An enumeration whose name table has a gap, at 5.
enum class Sparse : std::uint32_t
{
  // These two enumerators fix the table's range: Last is 6, so the formatter below needs seven
  // entries, one for each number from 0.
  First = 0,
  Last = 6,
};

// This has to stand before the first use of fmt::formatter<Sparse>, and at a scope where fmt's
// template may be specialised, so it and Sparse stay outside the unnamed namespace.
template <>
struct fmt::formatter<Sparse> : EnumFormatter<Sparse::Last>
{
  // A name's position is its number, so the gap at 5 needs a null entry; leaving it out would move
  // "g" to 5.
  constexpr formatter() : EnumFormatter({"a", "b", "c", "d", "e", nullptr, "g"}) {}
};

namespace
{
using CC = TevStageCombiner::ColorCombiner;

// The low 16 bits start as ones and the four fields are then written over zeros, so the formatted
// fields come out of a word with other bits set.
CC Combiner(TevScale scale, TevOp op, TevBias bias, bool clamp)
{
  CC cc{.hex = 0xC000FFFF};
  cc.scale = scale;
  cc.op = op;
  cc.bias = bias;
  cc.clamp = clamp;
  return cc;
}

CC WithScale(TevScale scale)
{
  return Combiner(scale, TevOp::Add, TevBias::Zero, false);
}

CC WithOp(TevOp op)
{
  return Combiner(TevScale::Scale1, op, TevBias::Zero, false);
}

CC WithBias(TevBias bias)
{
  return Combiner(TevScale::Scale1, TevOp::Add, bias, false);
}

// The bits are ORed in raw instead of being assigned to the field, so the text depends on the
// field's reading alone. Callers pass at most 0x7FF, the width of red.
TevReg::RA Red(std::uint32_t bits)
{
  return TevReg::RA{.hex = 0xE0000000 | bits};
}

// The expected text is only a view, which is fine for the string literals used here; the formatted
// text is owned.
struct FormatCase
{
  std::string actual;
  std::string_view expected;
};

TEST(RegisterFormatting, FieldsPrintAsTheirValues)
{
  // A field is read first and its value is then formatted: 0x400 becomes -1024 and prints as
  // -0x400 with "{:#x}", not as the raw bits. The bool field likewise prints true, or 1 with
  // "{:d}".
  const std::vector<FormatCase> cases = {
      {fmt::format("{}", WithScale(TevScale::Divide2).scale), "0.5 (3)"},
      {fmt::format("{:n}", WithScale(TevScale::Divide2).scale), "0.5"},
      {fmt::format("{:s}", WithScale(TevScale::Divide2).scale), "0x3u /* 0.5 */"},
      {fmt::format("{:u}", WithScale(TevScale::Divide2).scale), "0.5 (3)"},
      {fmt::format("{}", WithScale(TevScale::Scale4).scale), "4 (2)"},
      {fmt::format("{}", WithOp(TevOp::Sub).op), "Subtract (1)"},
      {fmt::format("{:s}", WithOp(TevOp::Add).op), "0x0u /* Add */"},
      {fmt::format("{}", WithBias(TevBias::AddHalf).bias), "+0.5 (1)"},
      {fmt::format("{}", WithBias(TevBias::SubHalf).bias), "-0.5 (2)"},
      {fmt::format("{}", WithBias(TevBias::Compare).bias), "compare (3)"},
      {fmt::format("{}", Combiner(TevScale::Scale1, TevOp::Add, TevBias::Zero, true).clamp),
       "true"},
      {fmt::format("{}", Combiner(TevScale::Scale1, TevOp::Add, TevBias::Zero, false).clamp),
       "false"},
      {fmt::format("{}", Red(0x7FF).red), "-1"},
      {fmt::format("{}", Red(0x3FF).red), "1023"},
      {fmt::format("{}", Red(0x400).red), "-1024"},
      // A field takes the specifications of its value type.
      {fmt::format("{:x}", Red(0x7FF).red), "-1"},
      {fmt::format("{:x}", Red(0x3FF).red), "3ff"},
      {fmt::format("{:#x}", Red(0x400).red), "-0x400"},
      {fmt::format("{:>5}", Red(0x00A).red), "   10"},
      {fmt::format("{:d}", Combiner(TevScale::Scale1, TevOp::Add, TevBias::Zero, true).clamp), "1"},
      // Enumerations themselves, outside a field.
      {fmt::format("{}", TevOp::Add), "Add (0)"},
      {fmt::format("{:n}", TevBias::Zero), "0"},
      {fmt::format("a={}, b={}", TevScale::Scale2, TevBias::SubHalf), "a=2 (1), b=-0.5 (2)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.actual, c.expected);
}

TEST(RegisterFormatting, EveryNamedValueInEveryPresentation)
{
  // No letter and "u" give the name and the number, "n" the name alone, and "s" the number in
  // hexadecimal followed by the name in a C comment, so that the text can stand in source code.
  // The trace adds the name to a failure, since all calls share these lines.
  const auto expect_all = [](auto value, std::string_view name, unsigned number) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fmt::format("{}", value), fmt::format("{} ({})", name, number));
    EXPECT_EQ(fmt::format("{:u}", value), fmt::format("{} ({})", name, number));
    EXPECT_EQ(fmt::format("{:n}", value), name);
    EXPECT_EQ(fmt::format("{:s}", value), fmt::format("0x{:x}u /* {} */", number, name));
  };
  expect_all(TevScale::Scale1, "1", 0);
  expect_all(TevScale::Scale2, "2", 1);
  expect_all(TevScale::Scale4, "4", 2);
  expect_all(TevScale::Divide2, "0.5", 3);
  expect_all(TevOp::Add, "Add", 0);
  expect_all(TevOp::Sub, "Subtract", 1);
  expect_all(TevBias::Zero, "0", 0);
  expect_all(TevBias::AddHalf, "+0.5", 1);
  expect_all(TevBias::SubHalf, "-0.5", 2);
  expect_all(TevBias::Compare, "compare", 3);
}

TEST(RegisterFormatting, ValuesWithoutNamePrintAsInvalid)
{
  // "n" alone would hide which number was met, so without a name it falls back to the same text as
  // the default. The "s" form already shows the number and only replaces the name.
  const auto gap = static_cast<Sparse>(5);
  EXPECT_EQ(fmt::format("{}", gap), "Invalid (5)");
  EXPECT_EQ(fmt::format("{:n}", gap), "Invalid (5)");
  EXPECT_EQ(fmt::format("{:u}", gap), "Invalid (5)");
  EXPECT_EQ(fmt::format("{:s}", gap), "0x5u /* Invalid */");
  // The entry just before the gap still has its name, so the null entry affects its own number
  // only.
  EXPECT_EQ(fmt::format("{}", static_cast<Sparse>(4)), "e (4)");

  // Beyond the table.
  EXPECT_EQ(fmt::format("{}", static_cast<TevOp>(2)), "Invalid (2)");
  // 26 is far past the two names of TevOp. The number must be tested against the table's size
  // before it is used as an index.
  EXPECT_EQ(fmt::format("{:s}", static_cast<TevOp>(26)), "0x1au /* Invalid */");
  // Prints as 4294967295 and not -1, since the number is taken as unsigned.
  EXPECT_EQ(fmt::format("{:n}", static_cast<Sparse>(0xFFFFFFFF)), "Invalid (4294967295)");
}

TEST(RegisterFormatting, OtherPresentationsOfAnEnumerationAreFormatErrors)
{
  const CC cc = Combiner(TevScale::Divide2, TevOp::Sub, TevBias::AddHalf, false);
  // "{:nn}" and "{:un}" begin with a valid letter but have a second character where the closing
  // brace must follow. "{:s }" fails in the same way on the space, and "{:N}" because letters are
  // matched by case. Width, alignment and "#" are not accepted for enumerations either.
  for (const char* bad_format : {"{:x}", "{:d}", "{:nn}", "{:un}", "{:s }", "{:>8}", "{:#}", "{:N}"})
  {
    SCOPED_TRACE(bad_format);
    // These strings would not compile as literals, so fmt::runtime puts the check off until the
    // call, where it throws. The field and the bare enumeration must both refuse them.
    EXPECT_THROW((void)fmt::format(fmt::runtime(bad_format), cc.scale), fmt::format_error);
    EXPECT_THROW((void)fmt::format(fmt::runtime(bad_format), cc.op), fmt::format_error);
    EXPECT_THROW((void)fmt::format(fmt::runtime(bad_format), cc.bias), fmt::format_error);
    EXPECT_THROW((void)fmt::format(fmt::runtime(bad_format), TevBias::Zero), fmt::format_error);
  }
  // The same format specification is ordinary hexadecimal on a signed field.
  EXPECT_EQ(fmt::format(fmt::runtime("{:x}"), Red(0x7F0).red), "-10");
}

// fmt checks a format string at compile time by running the same parse; a format specification
// that parse leaves unconsumed is then rejected while compiling.
template <typename T>
constexpr std::ptrdiff_t Consumed(std::string_view format_text)
{
  // The text starts where fmt calls parse, just after the colon, and parse returns where it
  // stopped. The difference is the number of characters taken; fmt requires the closing brace at
  // that point.
  fmt::format_parse_context ctx{fmt::string_view(format_text.data(), format_text.size())};
  fmt::formatter<T> formatter;
  return formatter.parse(ctx) - format_text.data();
}

static_assert(Consumed<TevScale>("}") == 0);
static_assert(Consumed<TevScale>("n}") == 1);
static_assert(Consumed<TevOp>("s}") == 1);
static_assert(Consumed<TevBias>("u}") == 1);
// The "x" is left in place, so fmt finds it where it expects the brace and rejects the format
// string. The same holds for the second "n" in the next check.
static_assert(Consumed<TevScale>("x}") == 0);
static_assert(Consumed<TevOp>("nn}") == 1);
// A field hands parsing to the formatter of its value type: the enumeration leaves "x" unread,
// while the int field takes it as hexadecimal.
static_assert(Consumed<BitField<20, 2, TevScale, std::uint32_t>>("x}") == 0);
static_assert(Consumed<BitField<0, 11, int, int>>("x}") == 1);
}  // namespace

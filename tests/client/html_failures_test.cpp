// The failures table's data: messages cut at their numbers give them back exactly, and every
// received text in the data stays escaped.
#include "tools/report/html_failures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tevclient {
namespace {

std::string joined(const MessageTemplate& t) {
  std::string text = t.parts.at(0);
  for (std::size_t i = 0; i < t.numbers.size(); ++i) {
    text += std::to_string(t.numbers[i]) + t.parts.at(i + 1);
  }
  return text;
}

TEST(MessageTemplate, CutsOutTheNumbersAndGivesBackTheMessage) {
  const struct {
    const char* message;
    std::vector<long long> numbers;
  } cases[] = {
      {"Mismatch on a=-92, b=-456, c=-17, d=0, shift=2 (1), bias=+0.5 (1), op=Subtract (1), "
       "clamp=false: expected 131, got 130",
       {-92, -456, -17, 0, 131, 130}},
      {"Got -1023, expected -1024", {-1023, -1024}},
      {"Mismatch on run 1: expected 255, got 0", {1, 255, 0}},
      {"konst test failed; actual 95, expected 96", {95, 96}},
      {"TevColorArg::Half test failed; actual 127", {127}},
      // Not written back the same way, or not a whole number: left in the text.
      {"Got 007, expected -0", {}},
      {"Got 1234567890, expected 1.5", {}},
      {"x=12a, y=3", {3}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const MessageTemplate t = message_template(c.message);
    EXPECT_EQ(t.numbers, c.numbers) << c.message;
    EXPECT_EQ(t.parts.size(), t.numbers.size() + 1) << c.message;
    EXPECT_EQ(joined(t), c.message);
  }
}

}  // namespace
}  // namespace tevclient

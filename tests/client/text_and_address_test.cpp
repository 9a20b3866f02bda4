/*
 * Pins down which bytes printable_text escapes, what parse_address accepts and which status
 * decide_exit_status picks when several things went wrong at once. Three of the tests loop over a
 * table of inputs and expected results and put the input or the expected name into the failure
 * message to tell the row. The tests share no state.
 */
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "tools/follow/address.h"
#include "tools/run/exit_status.h"
#include "tools/run/printable_text.h"

namespace tevclient {
namespace {

// Well-formed UTF-8 is not enough to pass unchanged: c2 9b and ef bf be are valid sequences, yet
// each of their bytes is escaped.
TEST(PrintableText, EscapesWhatCouldSteerATerminalOrBreakXml) {
  const struct {
    // A std::string, not a pointer, so that the row with a NUL keeps its three bytes.
    std::string in;
    std::string out;
  } cases[] = {
      {"Got -1024, expected 0x400", "Got -1024, expected 0x400"},
      {"\033[2J", "\\x1b[2J"},
      {"a\tb\r", "a\\x09b\\x0d"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7f", "\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xc3", "\\xc3"},              // cut sequence
      {"\xc0\xaf", "\\xc0\\xaf"},     // overlong encoding
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // surrogate
      {"\xc2\x9b", "\\xc2\\x9b"},     // C1 control (CSI)
      {"\xef\xbf\xbe", "\\xef\\xbf\\xbe"},  // U+FFFE
  };
  for (const auto& c : cases) EXPECT_EQ(printable_text(c.in), c.out) << c.in;
}

TEST(PrintableText, CutsLongTextAtTheLimit) {
  // The mark is not counted in the limit: 10 letters and "..." make 13 characters.
  EXPECT_EQ(printable_text(std::string(1000, 'a'), 10), std::string(10, 'a') + "...");
  EXPECT_EQ(printable_text("short", 10), "short");
}

TEST(Address, ParsesHostAndPort) {
  const struct {
    const char* text;
    // Without a value where the text must be refused; the port of such a row is not compared.
    std::optional<std::string> host;
    std::uint16_t port;
  } cases[] = {
      {"127.0.0.1:16784", "127.0.0.1", 16784},
      {"192.168.1.50", "192.168.1.50", 16784},
      {"wii.local:9000", "wii.local", 9000},
      {"[::1]:16784", "::1", 16784},
      {"[fe80::1]", "fe80::1", 16784},
      {"host:65535", "host", 65535},
      {"host:0", std::nullopt, 0},
      {"host:65536", std::nullopt, 0},
      {"host:", std::nullopt, 0},
      {"host:12ab", std::nullopt, 0},
      {":16784", std::nullopt, 0},
      {"", std::nullopt, 0},
      {"::1", std::nullopt, 0},
      {"[::1", std::nullopt, 0},
      {"[::1]16784", std::nullopt, 0},
      {"[]:1", std::nullopt, 0},
      {"a b:1", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto address = parse_address(c.text);
    // Has to stop the test: an address accepted against the table would lead to reading an empty
    // c.host below.
    ASSERT_EQ(address.has_value(), c.host.has_value()) << c.text;
    if (!address) continue;
    EXPECT_EQ(address->host, *c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
  }
  // The brackets come back, and the port is written even where the text had none.
  EXPECT_EQ(parse_address("[::1]:5")->to_string(), "[::1]:5");
  EXPECT_EQ(parse_address("10.0.0.2")->to_string(), "10.0.0.2:16784");
}

// Rows with several flags set fix the precedence, for example connect_failed beats program_failed
// but yields to program_not_started.
TEST(ExitStatus, TheFirstThatAppliesWins) {
  const struct {
    RunEnd end;
    ExitStatus expected;
  } cases[] = {
      {{.stream_complete = true}, ExitStatus::Passed},
      {{.stream_complete = true, .checks_failed = true}, ExitStatus::ChecksFailed},
      {{.stream_complete = false, .checks_failed = true}, ExitStatus::Incomplete},
      {{.stream_complete = true, .program_failed = true, .checks_failed = true},
       ExitStatus::ProgramFailed},
      {{.stream_complete = true, .file_error = true, .checks_failed = true},
       ExitStatus::UsageError},
      {{.inactivity_timeout = true, .checks_failed = true}, ExitStatus::InactivityTimeout},
      {{.overall_timeout = true, .inactivity_timeout = true}, ExitStatus::OverallTimeout},
      {{.connect_failed = true, .program_failed = true}, ExitStatus::ConnectFailed},
      {{.program_not_started = true, .connect_failed = true}, ExitStatus::ProgramFailed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_exit_status(c.end), c.expected) << exit_status_name(c.expected);
  }
}

TEST(ExitStatus, TableNamesEveryStatus) {
  const std::string table = exit_status_table();
  for (int status = 0; status <= 7; ++status) {
    // The two spaces on either side keep a digit inside a description from counting as the status.
    EXPECT_NE(table.find("  " + std::to_string(status) + "  "), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace tevclient

// The parsers of the settings' table, and the table by name.
#include "settings.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace tevsettings {
namespace {

// A whole number in plain decimal digits, at most `largest`.
std::optional<unsigned long long> ParseWholeNumber(std::string_view text, unsigned long long largest)
{
  if (text.empty())
    return std::nullopt;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps the sum from overflowing: with 65535 as the limit, "65536"
    // reaches 6553 and then 65536, which is refused. Leading zeros do no harm, so "007" is 7.
    if (value > largest)
      return std::nullopt;
  }
  return value;
}

// The setting is a template argument, so the lambda captures nothing and converts to the plain
// function pointer in Row.
template <const auto& setting>
Row RowOf()
{
  return {setting.name, [] { Read(setting); }};
}

}  // namespace

void Refuse(const char* name, std::string_view value, std::string_view reason)
{
  // A string_view need not end in a null byte, hence the explicit lengths.
  std::fprintf(stderr, "tevtest: %s=%.*s: %.*s\n", name, static_cast<int>(value.size()),
               value.data(), static_cast<int>(reason.size()), reason.data());
  std::fflush(stderr);
  std::exit(2);
}

std::optional<ConsolePlace> ParseConsolePlace(std::string_view text)
{
  ConsolePlace place;
  place.written = text;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    // inet_pton takes exactly four decimal parts of 0 to 255, no more and no less.
    const std::string address(text.substr(0, colon));
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
      return std::nullopt;
    place.address = parsed;
    text.remove_prefix(colon + 1);
  }
  const std::optional<unsigned long long> port = ParseWholeNumber(text, 65535);
  if (!port)
    return std::nullopt;
  place.port = static_cast<unsigned>(*port);
  return place;
}

std::optional<std::optional<ConsolePlace>> ParsePortSetting(const char* text)
{
  std::optional<ConsolePlace> place = ParseConsolePlace(text);
  // The outer optional says whether the text was good, the inner one is the setting's value.
  // Returning an empty place directly would wrap it as a good value meaning unset.
  if (!place)
    return std::nullopt;
  return place;
}

std::optional<unsigned> ParseSeconds(const char* text)
{
  const std::optional<unsigned long long> seconds = ParseWholeNumber(text, 4294967295u);
  if (!seconds)
    return std::nullopt;
  return static_cast<unsigned>(*seconds);
}

std::optional<bool> ParseNotesLevel(const char* text)
{
  if (std::strcmp(text, "all") != 0)
    return std::nullopt;
  return true;
}

std::optional<std::optional<int>> ParseScan(const char* text)
{
  const std::optional<unsigned long long> scan = ParseWholeNumber(text, 2147483647);
  if (!scan)
    return std::nullopt;
  return std::optional<int>(static_cast<int>(*scan));
}

// Hands back the environment's own pointer, not a copy.
std::optional<const char*> ParseText(const char* text) { return text; }

std::span<const Row> AllSettings()
{
  // Static, because the returned span refers to the array after the call.
  static const Row rows[] = {
      RowOf<kPort>(),      RowOf<kGpu>(),     RowOf<kGpuTimeout>(),
      RowOf<kGpuNotes>(),  RowOf<kGpuFaults>(), RowOf<kCapture>(),
      RowOf<kPressHomeAfterScans>(), RowOf<kFifoRecord>(), RowOf<kMemalignRecord>(),
  };
  return rows;
}

void CheckAll()
{
  // The first bad row ends the process, so later ones go unreported.
  for (const Row& row : AllSettings())
    row.check();
}

}  // namespace tevsettings

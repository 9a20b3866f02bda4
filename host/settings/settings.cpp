// The settings from the environment, each read and checked here.
#include "settings.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tevsettings {
namespace {

// The value of a setting that is set, checked for emptiness; null when it is not set.
const char* Value(const char* name)
{
  const char* value = std::getenv(name);
  if (value != nullptr && *value == '\0')
    Refuse(name, value, "empty (unset it for the default)");
  return value;
}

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
    if (value > largest)
      return std::nullopt;
  }
  return value;
}

}  // namespace

void Refuse(const char* name, std::string_view value, std::string_view reason)
{
  std::fprintf(stderr, "tevtest: %s=%.*s: %.*s\n", name, static_cast<int>(value.size()),
               value.data(), static_cast<int>(reason.size()), reason.data());
  std::fflush(stderr);
  std::exit(2);
}

void CheckAll()
{
  ConsolePort();
  GpuModule();
  GpuTimeoutSeconds(0);
  AllGpuNotes();
  GpuFaults();
  CaptureFile();
  HomePressScan();
  FifoRecordFile();
  MemalignRecordFile();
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

std::optional<ConsolePlace> ConsolePort()
{
  const char* value = Value(kPort);
  if (value == nullptr)
    return std::nullopt;
  const std::optional<ConsolePlace> place = ParseConsolePlace(value);
  if (!place)
    Refuse(kPort, value,
           "not a port: N or ADDR:N, with N from 1 to 65535 or 0 for any free port, and ADDR "
           "an IPv4 address such as 127.0.0.1");
  return place;
}

const char* GpuModule() { return Value(kGpu); }

unsigned GpuTimeoutSeconds(unsigned fallback)
{
  const char* value = Value(kGpuTimeout);
  if (value == nullptr)
    return fallback;
  const std::optional<unsigned long long> seconds = ParseWholeNumber(value, 4294967295u);
  if (!seconds)
    Refuse(kGpuTimeout, value, "not a number of seconds (0 to 4294967295; 0 waits for ever)");
  return static_cast<unsigned>(*seconds);
}

bool AllGpuNotes()
{
  const char* value = Value(kGpuNotes);
  if (value == nullptr)
    return false;
  if (std::strcmp(value, "all") != 0)
    Refuse(kGpuNotes, value, "not known (all is)");
  return true;
}

const char* GpuFaults() { return Value(kGpuFaults); }

const char* CaptureFile() { return Value(kCapture); }

std::optional<int> HomePressScan()
{
  const char* value = Value(kPressHomeAfterScans);
  if (value == nullptr)
    return std::nullopt;
  const std::optional<unsigned long long> scan = ParseWholeNumber(value, 2147483647);
  if (!scan)
    Refuse(kPressHomeAfterScans, value, "not a number of scans (0 to 2147483647)");
  return static_cast<int>(*scan);
}

const char* FifoRecordFile() { return Value(kFifoRecord); }

const char* MemalignRecordFile() { return Value(kMemalignRecord); }

}  // namespace tevsettings

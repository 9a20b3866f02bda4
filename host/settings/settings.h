// The settings that the host takes from the environment, as one table: each row is a
// setting's name, how a written value is taken, what it is when unset and why a value is
// refused. Every `TEVTEST_` setting of the stand-in, the reference GPU and tevtest-replay is
// a row here and is read nowhere else, with one policy: a setting that is not set has its
// default; a value that is set is used as written or, when it is bad (empty included), stops
// the program with one line `tevtest: NAME=VALUE: reason` on standard error and status 2.
#pragma once

#include <netinet/in.h>

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tevsettings {

// Stops the program for a bad value: `tevtest: NAME=VALUE: reason`, status 2.
[[noreturn]] void Refuse(const char* name, std::string_view value, std::string_view reason);

// One row of the table. `parse` takes a set, non-empty value and says what it is, or nothing
// when it is bad, which `refusal` then explains.
template <typename T>
struct Setting {
  const char* name;
  std::optional<T> (*parse)(const char* text);
  T unset;
  const char* refusal;
};

// What a setting is now: its default when unset, the value as parsed, or the program stopped.
template <typename T>
T Read(const Setting<T>& setting)
{
  const char* text = std::getenv(setting.name);
  if (text == nullptr)
    return setting.unset;
  if (*text == '\0')
    Refuse(setting.name, text, "empty (unset it for the default)");
  std::optional<T> value = setting.parse(text);
  if (!value)
    Refuse(setting.name, text, setting.refusal);
  return *std::move(value);
}

// A place for the console's port 16784 on the host: a host port (0: a free one that the
// system picks) and, when given, the one address to listen on instead of the one asked for.
struct ConsolePlace {
  unsigned port = 0;
  std::optional<in_addr> address;
  std::string written;  // the place as it was written
};

// The written form of a place: `N` or `ADDR:N`, N in plain decimal digits from 0 to 65535,
// ADDR an IPv4 address in dotted decimal (127.0.0.1). Nothing else is a place.
std::optional<ConsolePlace> ParseConsolePlace(std::string_view text);

// The parsers of the rows below.
std::optional<std::optional<ConsolePlace>> ParsePortSetting(const char* text);
std::optional<unsigned> ParseSeconds(const char* text);
std::optional<bool> ParseNotesLevel(const char* text);
std::optional<std::optional<int>> ParseScan(const char* text);
std::optional<const char*> ParseText(const char* text);  // taken as written

// The table.
// Where the console's port lies; unset: on 16784, as the program asks.
inline constinit const Setting<std::optional<ConsolePlace>> kPort{
    "TEVTEST_PORT", ParsePortSetting, std::nullopt,
    "not a port: N or ADDR:N, with N from 1 to 65535 or 0 for any free port, and ADDR an IPv4 "
    "address such as 127.0.0.1"};
// The file of the GPU module to use; unset: the built-in GPU. Whether the file is a module is
// the loader's to say.
inline constinit const Setting<const char*> kGpu{"TEVTEST_GPU", ParseText, nullptr, ""};
// Whole seconds that a call into the GPU, or a wait for its interrupt, may take (0: no limit).
// The default is longer than the report of a stalled GPU (10 s) and shorter than the client's
// inactivity timeout (60 s), so that the client sees the run end.
inline constinit const Setting<unsigned> kGpuTimeout{
    "TEVTEST_GPU_TIMEOUT", ParseSeconds, 30,
    "not a number of seconds (0 to 4294967295; 0 waits for ever)"};
// `all` also lists the GPU model's close approximations; unset: only the usual notes.
inline constinit const Setting<bool> kGpuNotes{"TEVTEST_GPU_NOTES", ParseNotesLevel, false,
                                     "not known (all is)"};
// The faults that the fault switch puts into the reference GPU (`list`: it lists them), as
// written; unset: none. The names are the switch's to check; a reference GPU without the
// switch refuses to be created while it is set.
inline constinit const Setting<const char*> kGpuFaults{"TEVTEST_GPU_FAULTS", ParseText, nullptr, ""};
// The file to record the run into; unset: no capture.
inline constinit const Setting<const char*> kCapture{"TEVTEST_CAPTURE", ParseText, nullptr, ""};
// The controller scan (0 to 2147483647) that reports Home; unset: Home is never pressed.
inline constinit const Setting<std::optional<int>> kPressHomeAfterScans{
    "TEVTEST_PRESS_HOME_AFTER_SCANS", ParseScan, std::nullopt,
    "not a number of scans (0 to 2147483647)"};
// Files for the host-only records of a run (host_test/gpu_test_hooks.h); unset: no record.
inline constinit const Setting<const char*> kFifoRecord{"TEVTEST_FIFO_RECORD", ParseText, nullptr, ""};
inline constinit const Setting<const char*> kMemalignRecord{"TEVTEST_MEMALIGN_RECORD", ParseText, nullptr,
                                                  ""};

// Every row of the table by name, with a check that reads it.
struct Row {
  const char* name;
  void (*check)();
};
std::span<const Row> AllSettings();

// Reads every setting, so that a bad value stops the program as it starts, before it listens
// for a client, whenever the setting itself is used later.
void CheckAll();

}  // namespace tevsettings

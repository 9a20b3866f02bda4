// The settings that the stand-in and the reference GPU take from the environment, each one
// read here and nowhere else, with one policy: a setting that is not set has its default; a
// value that is set is used as written or, when it is bad (empty included), stops the
// program with one line `tevtest: NAME=VALUE: reason` on standard error and status 2.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>

namespace tevsettings {

inline constexpr char kPort[] = "TEVTEST_PORT";
inline constexpr char kGpu[] = "TEVTEST_GPU";
inline constexpr char kGpuTimeout[] = "TEVTEST_GPU_TIMEOUT";
inline constexpr char kGpuNotes[] = "TEVTEST_GPU_NOTES";
inline constexpr char kGpuFaults[] = "TEVTEST_GPU_FAULTS";
inline constexpr char kCapture[] = "TEVTEST_CAPTURE";
inline constexpr char kPressHomeAfterScans[] = "TEVTEST_PRESS_HOME_AFTER_SCANS";
inline constexpr char kFifoRecord[] = "TEVTEST_FIFO_RECORD";
inline constexpr char kMemalignRecord[] = "TEVTEST_MEMALIGN_RECORD";

// Stops the program for a bad value: `tevtest: NAME=VALUE: reason`, status 2.
[[noreturn]] void Refuse(const char* name, std::string_view value, std::string_view reason);

// Reads every setting below, so that a bad value stops the program as it starts, before it
// listens for a client, whenever the setting itself is used later.
void CheckAll();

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

// TEVTEST_PORT: where the console's port lies; none: on 16784, as the program asks.
std::optional<ConsolePlace> ConsolePort();
// TEVTEST_GPU: the file of the GPU module to use; null: the built-in GPU. Whether the file
// is a module is the loader's to say.
const char* GpuModule();
// TEVTEST_GPU_TIMEOUT: whole seconds, 0 to 4294967295 (0: no limit); unset: `fallback`.
unsigned GpuTimeoutSeconds(unsigned fallback);
// TEVTEST_GPU_NOTES: `all` also lists the GPU model's close approximations; unset: false.
bool AllGpuNotes();
// TEVTEST_GPU_FAULTS: the faults that the fault switch puts into the reference GPU (`list`:
// it lists them), as written; null: none. The names are the switch's to check; a reference
// GPU without the switch refuses to be created while it is set.
const char* GpuFaults();
// TEVTEST_CAPTURE: the file to record the run into; null: no capture.
const char* CaptureFile();
// TEVTEST_PRESS_HOME_AFTER_SCANS: the controller scan (0 to 2147483647) that reports Home;
// none: Home is never pressed.
std::optional<int> HomePressScan();
// TEVTEST_FIFO_RECORD and TEVTEST_MEMALIGN_RECORD: files for the host-only records of a run
// (host_test/gpu_test_hooks.h); null: no record.
const char* FifoRecordFile();
const char* MemalignRecordFile();

}  // namespace tevsettings

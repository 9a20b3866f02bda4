// The settings read from the environment: each one's good values as they are taken, every
// bad value (empty included) stopping the process with one line `tevtest: NAME=VALUE: reason`
// and status 2, and the table as the one place that names and reads them.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "settings/settings.h"

namespace {

using namespace tevsettings;

// A regular expression that matches exactly `text`.
std::string Exactly(const std::string& text)
{
  // The death test accepts a match anywhere in standard error, so the anchors make the whole
  // output count: one extra line before or after the expected one fails the test.
  std::string pattern = "^";
  for (char c : text) {
    // Reasons and values hold characters with a meaning in regular expressions: unescaped, the
    // parentheses of kEmpty would form a group, and the dot of "1.5" would match any character.
    // "+1" becomes "\+1".
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
      pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

// Reads one setting as its user does, and says what it got (for the good values).
struct Reader {
  const char* name;
  // Turns the setting's own type (optional, number, flag or path) into text, so that one table and
  // one test body can serve them all. On a bad value the call ends the process instead of
  // returning.
  std::function<std::string()> read;
};

std::string PlaceText(const std::optional<ConsolePlace>& place)
{
  if (!place)
    return "none";
  char address[INET_ADDRSTRLEN] = "any";
  if (place->address)
    inet_ntop(AF_INET, &*place->address, address, sizeof address);
  return std::string(address) + " " + std::to_string(place->port);
}

std::string Text(const char* path)
{
  // A null path means unset; building a std::string from null would be undefined.
  return path == nullptr ? "none" : path;
}

// The readers must stay above kBadValues and kGoodValues, which copy them: objects in one source
// file are initialised in the order of their definitions, and a std::function must exist before it
// is copied.
const Reader kReadPort{kPort.name, [] { return PlaceText(Read(kPort)); }};
const Reader kReadTimeout{kGpuTimeout.name, [] { return std::to_string(Read(kGpuTimeout)); }};
const Reader kReadNotes{kGpuNotes.name,
                        [] { return std::string(Read(kGpuNotes) ? "all" : "usual"); }};
const Reader kReadHome{kPressHomeAfterScans.name, [] {
                         // The test is on the optional and not on the number, so a value of 0
                         // gives "0" and an unset variable gives "none".
                         const std::optional<int> scan = Read(kPressHomeAfterScans);
                         return scan ? std::to_string(*scan) : std::string("none");
                       }};
const Reader kReadModule{kGpu.name, [] { return Text(Read(kGpu)); }};
const Reader kReadFaults{kGpuFaults.name, [] { return Text(Read(kGpuFaults)); }};
const Reader kReadCapture{kCapture.name, [] { return Text(Read(kCapture)); }};
const Reader kReadFifo{kFifoRecord.name, [] { return Text(Read(kFifoRecord)); }};
const Reader kReadMemalign{kMemalignRecord.name, [] { return Text(Read(kMemalignRecord)); }};

// The reasons are written out here and compared in full, so a change of wording in the settings
// has to be repeated here.
const char* const kNotAPort =
    "not a port: N or ADDR:N, with N from 1 to 65535 or 0 for any free port, and ADDR an IPv4 "
    "address such as 127.0.0.1";
const char* const kNotSeconds = "not a number of seconds (0 to 4294967295; 0 waits for ever)";
const char* const kNotScans = "not a number of scans (0 to 2147483647)";
// An empty value gets this reason whatever the setting, ahead of the setting's own: PortEmpty
// expects it and not kNotAPort.
const char* const kEmpty = "empty (unset it for the default)";

class Settings : public ::testing::Test {
protected:
  // The good values are set in the test process itself and would otherwise still be there for the
  // next test.
  void TearDown() override
  {
    for (const Row& row : AllSettings())
      unsetenv(row.name);
  }
};

struct BadValue {
  const char* name;
  Reader reader;
  const char* value;
  const char* reason;
};

void PrintTo(const BadValue& bad, std::ostream* out)
{
  *out << bad.reader.name << "=" << bad.value;
}

// The TooLarge rows for the numbers lie one above the largest value taken: 65536, 4294967296 and
// 2147483648. The rows with a sign, a space, a unit or a prefix demand plain digits from end to
// end, where strtol would skip a leading space or stop quietly at "s".
const BadValue kBadValues[] = {
    {"PortEmpty", kReadPort, "", kEmpty},
    {"PortWord", kReadPort, "abc", kNotAPort},
    {"PortTooLarge", kReadPort, "65536", kNotAPort},
    {"PortNegative", kReadPort, "-1", kNotAPort},
    {"PortWithSpace", kReadPort, "80 ", kNotAPort},
    {"PortAddressWithoutPort", kReadPort, "127.0.0.1:", kNotAPort},
    {"PortHostName", kReadPort, "localhost:80", kNotAPort},
    {"PortAddressPartTooLarge", kReadPort, "127.0.0.256:80", kNotAPort},
    {"TimeoutEmpty", kReadTimeout, "", kEmpty},
    {"TimeoutWord", kReadTimeout, "soon", kNotSeconds},
    {"TimeoutWithUnit", kReadTimeout, "30s", kNotSeconds},
    {"TimeoutFraction", kReadTimeout, "1.5", kNotSeconds},
    {"TimeoutNegative", kReadTimeout, "-1", kNotSeconds},
    {"TimeoutLeadingSpace", kReadTimeout, " 30", kNotSeconds},
    {"TimeoutHexadecimal", kReadTimeout, "0x10", kNotSeconds},
    {"TimeoutTooLarge", kReadTimeout, "4294967296", kNotSeconds},
    {"NotesEmpty", kReadNotes, "", kEmpty},
    {"NotesUnknown", kReadNotes, "everything", "not known (all is)"},
    {"NotesCapitals", kReadNotes, "ALL", "not known (all is)"},
    {"NotesTrailingSpace", kReadNotes, "all ", "not known (all is)"},
    {"HomeEmpty", kReadHome, "", kEmpty},
    {"HomeWord", kReadHome, "abc", kNotScans},
    {"HomeNegative", kReadHome, "-3", kNotScans},
    {"HomeTrailingText", kReadHome, "4x", kNotScans},
    {"HomePlusSign", kReadHome, "+1", kNotScans},
    {"HomeTooLarge", kReadHome, "2147483648", kNotScans},
    {"ModuleEmpty", kReadModule, "", kEmpty},
    {"FaultsEmpty", kReadFaults, "", kEmpty},
    {"CaptureEmpty", kReadCapture, "", kEmpty},
    {"FifoRecordEmpty", kReadFifo, "", kEmpty},
    {"MemalignRecordEmpty", kReadMemalign, "", kEmpty},
};

class SettingsBadValue : public Settings, public ::testing::WithParamInterface<BadValue> {
};

TEST_P(SettingsBadValue, StopsWithOneLineAndStatus2)
{
  const BadValue& bad = GetParam();
  // For HomeNegative this is "tevtest: ", the setting's name, "=-3: not a number of scans (0 to
  // 2147483647)" and a line feed.
  const std::string line =
      std::string("tevtest: ") + bad.reader.name + "=" + bad.value + ": " + bad.reason + "\n";
  // The block runs in a child process, so its setenv does not reach this one. If the read returned
  // instead of exiting with status 2, the check would fail.
  EXPECT_EXIT(
      {
        setenv(bad.reader.name, bad.value, 1);
        bad.reader.read();
      },
      ::testing::ExitedWithCode(2), Exactly(line));
  // Every setting is checked by the check at the start too.
  EXPECT_EXIT(
      {
        setenv(bad.reader.name, bad.value, 1);
        CheckAll();
      },
      ::testing::ExitedWithCode(2), Exactly(line));
}

// The row's name becomes the end of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsBadValue, ::testing::ValuesIn(kBadValues),
                         [](const auto& info) { return std::string(info.param.name); });

struct GoodValue {
  const char* name;
  Reader reader;
  const char* value;  // null: unset
  const char* taken;
};

// Streaming a null char pointer is undefined, hence the text for unset.
void PrintTo(const GoodValue& good, std::ostream* out)
{
  *out << good.reader.name << "=" << (good.value ? good.value : "(unset)");
}

// The unset rows fix the defaults, such as 30 for the timeout. "008080" must be read as decimal
// 8080 and not as octal.
const GoodValue kGoodValues[] = {
    {"PortUnset", kReadPort, nullptr, "none"},
    {"PortLowest", kReadPort, "1", "any 1"},
    {"PortHighest", kReadPort, "65535", "any 65535"},
    {"PortAnyFree", kReadPort, "0", "any 0"},
    {"PortLeadingZeros", kReadPort, "008080", "any 8080"},
    {"PortOnLoopback", kReadPort, "127.0.0.1:16784", "127.0.0.1 16784"},
    {"PortAnyFreeOnLoopback", kReadPort, "127.0.0.1:0", "127.0.0.1 0"},
    {"PortOnEveryAddress", kReadPort, "0.0.0.0:65535", "0.0.0.0 65535"},
    {"TimeoutUnset", kReadTimeout, nullptr, "30"},
    {"TimeoutNever", kReadTimeout, "0", "0"},
    {"TimeoutSeconds", kReadTimeout, "2", "2"},
    {"TimeoutLargest", kReadTimeout, "4294967295", "4294967295"},
    {"NotesUnset", kReadNotes, nullptr, "usual"},
    {"NotesAll", kReadNotes, "all", "all"},
    {"HomeUnset", kReadHome, nullptr, "none"},
    {"HomeAtOnce", kReadHome, "0", "0"},
    {"HomeLargest", kReadHome, "2147483647", "2147483647"},
    {"ModuleUnset", kReadModule, nullptr, "none"},
    {"ModulePath", kReadModule, "lib/gpu.so", "lib/gpu.so"},
    {"FaultsUnset", kReadFaults, nullptr, "none"},
    {"FaultsNames", kReadFaults, "konst-zero,list", "konst-zero,list"},
    {"CaptureUnset", kReadCapture, nullptr, "none"},
    {"CapturePath", kReadCapture, "/tmp/run.tevcap", "/tmp/run.tevcap"},
    {"FifoRecordPath", kReadFifo, "fifo.bin", "fifo.bin"},
    {"MemalignRecordPath", kReadMemalign, "memalign.txt", "memalign.txt"},
};

class SettingsGoodValue : public Settings, public ::testing::WithParamInterface<GoodValue> {
};

TEST_P(SettingsGoodValue, IsTakenAsWritten)
{
  const GoodValue& good = GetParam();
  // Unsetting matters for the first test too: the variable may have come from the environment in
  // which the program was started, before any TearDown ran.
  if (good.value != nullptr)
    setenv(good.reader.name, good.value, 1);
  else
    unsetenv(good.reader.name);
  // Several rows read one setting in the same process with different values, so Read has to look
  // at the environment anew on each call. A refused value would end the whole test program here,
  // not just this test.
  EXPECT_EQ(good.reader.read(), good.taken);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsGoodValue, ::testing::ValuesIn(kGoodValues),
                         [](const auto& info) { return std::string(info.param.name); });

// The settings that the README's table of settings documents, by name.
std::set<std::string> DocumentedSettings()
{
  // If the file cannot be opened, the loop does not run and the set stays empty, which the caller
  // reports.
  std::ifstream readme(TEVTEST_SOURCE_DIR "/README.md");
  const std::regex row("^\\| `(TEVTEST_[A-Z_]+)` \\|");
  std::set<std::string> names;
  bool in_table = false;
  for (std::string line; std::getline(readme, line);) {
    // rfind with position 0 tests whether the line starts with the heading. The heading must keep
    // this exact wording for the table to be found.
    if (line.rfind("| Setting | Value | Unset |", 0) == 0) {
      in_table = true;
    } else if (in_table) {
      // The first line that is not a table row ends the search, so names in later tables do not
      // count.
      if (line.empty() || line[0] != '|')
        break;
      std::smatch name;
      if (std::regex_search(line, name, row))
        names.insert(name[1]);
    }
  }
  return names;
}

TEST(SettingsTable, HasEveryDocumentedSettingAndNoOther)
{
  const std::set<std::string> documented = DocumentedSettings();
  ASSERT_FALSE(documented.empty()) << "README.md has no table of settings";
  std::set<std::string> rows;
  // A set drops duplicates silently, so a setting listed twice would pass the comparison below;
  // the result of insert reveals it.
  for (const Row& row : AllSettings())
    EXPECT_TRUE(rows.insert(row.name).second) << row.name << " is in the table twice";
  EXPECT_EQ(rows, documented);
}

// Sources of the host and the client, by path from the source folder.
std::vector<std::filesystem::path> SourcesUnder(const char* folder)
{
  std::vector<std::filesystem::path> sources;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(TEVTEST_SOURCE_DIR "/") + folder)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h" || extension == ".c"))
      sources.push_back(entry.path());
  }
  return sources;
}

std::string Contents(const std::filesystem::path& path)
{
  std::ifstream in(path);
  // The file is searched as one string, so a call whose parenthesis stands on the next line is
  // found as well.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The host reads the environment only through the table; the client reads no `TEVTEST_`
// setting (it passes them to the program it starts).
TEST(SettingsTable, IsTheOnlyReaderOfTheEnvironment)
{
  // This matches plain text, comments included, and also longer names ending in getenv, such as
  // secure_getenv.
  const std::regex any_read("getenv\\s*\\(");
  const std::regex setting_read("getenv\\s*\\(\\s*\"TEVTEST_");
  const std::filesystem::path table_folder =
      std::filesystem::path(TEVTEST_SOURCE_DIR) / "host" / "settings";
  std::size_t host_sources = 0;
  for (const std::filesystem::path& source : SourcesUnder("host")) {
    ++host_sources;
    // Files directly in host/settings are exempt; a file in a subfolder of it is not.
    if (source.parent_path() != table_folder) {
      EXPECT_FALSE(std::regex_search(Contents(source), any_read)) << source;
    }
  }
  // Guards against a search that passes because it found hardly any files.
  EXPECT_GT(host_sources, 100u);
  for (const std::filesystem::path& source : SourcesUnder("tools"))
    EXPECT_FALSE(std::regex_search(Contents(source), setting_read)) << source;
}

}  // namespace

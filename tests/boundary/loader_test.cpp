// Loading GPU modules: every way a module can be unusable is named, with its file, before
// anything of it runs (a file that is no shared object of this machine before dlopen maps
// it); a crash while a module loads names it; good modules load.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "loader/gpu_call_guard.h"
#include "loader/gpu_module_loader.h"

namespace boundary_test {
namespace {

// Loads a module that must fail and hands back the message, so callers only match the reason. Both
// checks are EXPECT, not ASSERT: a failed one is reported and the text is still returned, which
// lets callers go on to delete their temporary files. The second check holds every refusal to
// naming the file.
std::string LoadError(const std::string& path) {
  std::string error;
  EXPECT_EQ(tevhost::LoadGpuModule(path, error), nullptr) << path;
  EXPECT_NE(error.find(path), std::string::npos) << error;
  return error;
}

// `name` becomes the last part of the test's name, so it must be unique in the list and made of
// letters and digits. `says` is matched as a plain substring of the error, not as a pattern.
struct BadCase {
  const char* name;
  const char* path;
  const char* says;
};

// googletest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the struct's raw bytes, which are just pointer values.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadModule : public testing::TestWithParam<BadCase> {};

TEST_P(BadModule, IsRefusedWithTheReason) {
  const std::string error = LoadError(GetParam().path);
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

// Each module has a single fault, so the order of the loader's checks does not matter here. Two
// cases look alike but differ: OtherVersion's entry point accepts the host's version and returns a
// table marked 99, so the table gives it away, while the entry point of RefusesTheHost itself
// returns NULL.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadModule,
    testing::Values(
        BadCase{"Missing", "/nonexistent/gpu.so", "No such file or directory"},
        BadCase{"NoEntryPoint", TEVTEST_BAD_NO_ENTRY,
                "has no entry point tevtest_gpu_entry (it is not a tevtest GPU module)"},
        BadCase{"OtherVersion", TEVTEST_BAD_VERSION,
                "built for GPU ABI version 99, but this tevtest speaks version 1"},
        BadCase{"RefusesTheHost", TEVTEST_BAD_REFUSES, "refused this tevtest's GPU ABI version 1"},
        BadCase{"NoWriteFifo", TEVTEST_BAD_NO_WRITE_FIFO,
                "its module table has no write_fifo operation"},
        BadCase{"NameNull", TEVTEST_BAD_NAME_NULL, "its module table has no name (name is NULL)"},
        BadCase{"NameEmpty", TEVTEST_BAD_NAME_EMPTY, "its module table has an empty name"}),
    [](const testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

TEST(ModuleLoader, AFileThatIsNoSharedObjectCannotBeLoaded) {
  // The process id keeps test processes running at the same time from sharing a file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tevtest_not_a_module_" + std::to_string(getpid()) + ".so"))
                               .string();
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before the loader opens it.
  std::ofstream(path) << "not an ELF file\n";
  const std::string error = LoadError(path);
  std::filesystem::remove(path);
  EXPECT_NE(error.find("cannot be loaded as a GPU module"), std::string::npos) << error;
}

// A good module's bytes, changed in one way: each is refused before dlopen, with the reason.
// Offsets are the ELF header's: 4 class, 5 byte order, 16 type, 18 machine (two bytes each,
// in the file's byte order: this machine's).
struct ElfCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture anything.
  void (*change)(std::string& bytes);
  const char* says;
};

// Copies the value in this machine's byte order, whatever the alignment of `at`. The caller must
// make sure that `at + 2` is within the string.
void SetU16(std::string& bytes, size_t at, uint16_t value) { std::memcpy(&bytes[at], &value, 2); }

// The cuts go one layer deeper each time: 10 bytes end inside the 16-byte ident, 64 bytes hold a
// 64-bit header but not the program headers after it, and 3000 bytes keep those but lose part of a
// segment. Type 2 is an executable and 1 an object file. 0x9026 is the 36902 of the message. The
// byte order case leaves out "little" or "big", so its text fits either kind of machine.
const ElfCase kElfCases[] = {
    {"Empty", [](std::string& b) { b.clear(); }, "it is not an ELF file"},
    {"Text", [](std::string& b) { b = "#!/bin/sh\necho not a module\n"; }, "it is not an ELF file"},
    {"CutInTheIdent", [](std::string& b) { b.resize(10); }, "is truncated: 10 bytes, shorter than an ELF header"},
    {"HeaderOnly", [](std::string& b) { b.resize(64); },
     "is truncated: its program header table ends at byte"},
    {"Truncated", [](std::string& b) { b.resize(3000); }, "is truncated: its segment"},
    {"OtherClass", [](std::string& b) { b[4] = sizeof(void*) == 8 ? 1 : 2; },
     sizeof(void*) == 8 ? "it is a 32-bit ELF file, but this machine is 64-bit"
                        : "it is a 64-bit ELF file, but this machine is 32-bit"},
    {"OtherByteOrder", [](std::string& b) { b[5] = b[5] == 1 ? 2 : 1; }, "-endian ELF file, but this machine is"},
    {"Executable", [](std::string& b) { SetU16(b, 16, 2); }, "it is an executable, not a shared object"},
    {"ObjectFile", [](std::string& b) { SetU16(b, 16, 1); }, "it is an object file, not a shared object"},
    {"OtherMachine", [](std::string& b) { SetU16(b, 18, 0x9026); }, "it is built for ELF machine 36902, not this one"},
};

void PrintTo(const ElfCase& c, std::ostream* os) { *os << c.name; }

class NoSharedObject : public testing::TestWithParam<ElfCase> {};

TEST_P(NoSharedObject, IsRefusedBeforeItIsMapped) {
  std::ifstream in(TEVTEST_REFERENCE_MODULE, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Needed before the change: on a shorter file, resize(3000) would pad with zeros instead of
  // cutting, and the fixed offsets could lie outside the string. It also stops the test when the
  // module could not be read, since `bytes` is then empty.
  ASSERT_GT(bytes.size(), 3000u);
  GetParam().change(bytes);
  // The case name is in the file name too, so cases run in parallel processes don't overwrite each
  // other's module.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tevtest_elf_" + std::to_string(getpid()) + "_" + GetParam().name + ".so"))
                               .string();
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string error = LoadError(path);
  std::filesystem::remove(path);
  // Checked apart from the reason, so that the path, the fixed wording and the colon are known to
  // stand together in this order.
  EXPECT_NE(error.find(path + ": cannot be loaded as a GPU module: "), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, NoSharedObject, testing::ValuesIn(kElfCases),
                         [](const testing::TestParamInfo<ElfCase>& i) { return std::string(i.param.name); });

TEST(ModuleLoader, ADirectoryIsNoModule) {
  const std::string path = std::filesystem::temp_directory_path().string();
  EXPECT_NE(LoadError(path).find("it is not a regular file"), std::string::npos);
}

TEST(ModuleLoaderDeathTest, ACrashWhileLoadingNamesTheModule) {
  const std::string path = TEVTEST_BAD_CONSTRUCTOR_CRASHES;
  // The statement runs in a child process, so the crash leaves this one alive. The guard has to be
  // started before the load, because the module's constructor raises SIGSEGV during it. If the
  // load returned, _Exit(0) would give status 0, which the predicate rejects. The expected text is
  // a regular expression, hence the escaped parentheses.
  EXPECT_EXIT(
      {
        tevhost::StartGpuGuard({0, 3, "TEVTEST_GPU="});
        std::string error;
        tevhost::LoadGpuModule(path, error);
        std::_Exit(0);
      },
      [](int status) { return status != 0; },  // the signal, or a sanitizer's exit status
      "TEVTEST_GPU=" + path + ": the module crashed with SIGSEGV while being loaded \\(in its "
      "constructors or its entry point\\)");
}

TEST(ModuleLoader, LoadsTheReferenceAndTheExample) {
  std::string error;
  const tevtest_gpu_module* reference = tevhost::LoadGpuModule(TEVTEST_REFERENCE_MODULE, error);
  // ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(reference, nullptr) << error;
  EXPECT_STREQ(reference->name, "reference GPU");
  const tevtest_gpu_module* konst = tevhost::LoadGpuModule(TEVTEST_KONST_MODULE, error);
  ASSERT_NE(konst, nullptr) << error;
  EXPECT_STREQ(konst->name, "konst GPU (example)");
  EXPECT_EQ(tevhost::CheckGpuModule(konst), "");
}

// The file a path names: a bare file name is the one in the working directory, never a
// search of the library path; anything with a slash is taken as given.
TEST(ModuleLoader, NamesTheFileItOpens) {
  // Only the first case is rewritten. "./gpu.so" comes back as it went in, so applying the
  // function twice changes nothing more.
  const struct {
    const char* path;
    const char* file;
  } cases[] = {
      {"gpu.so", "./gpu.so"},
      {"./gpu.so", "./gpu.so"},
      {"lib/gpu.so", "lib/gpu.so"},
      {"/opt/gpu/gpu.so", "/opt/gpu/gpu.so"},
  };
  for (const auto& c : cases) EXPECT_EQ(tevhost::GpuModuleFile(c.path), c.file) << c.path;
}

// A table that lacks one required operation, or is shorter than a version 1 table, is
// refused with what it lacks; one of exactly version 1's size, or longer, is taken.
TEST(ModuleLoader, EachRequiredOperationAndAShortTableAreChecked) {
  std::string error;
  // Starting from a table that loads means that each case's one change is the only thing that can
  // be refused.
  const tevtest_gpu_module* konst = tevhost::LoadGpuModule(TEVTEST_KONST_MODULE, error);
  ASSERT_NE(konst, nullptr) << error;
  const uint32_t v1 = TEVTEST_GPU_MODULE_SIZE_V1;
  const struct {
    const char* says;  // "" for a table that is taken
    void (*change)(tevtest_gpu_module&);
  } cases[] = {
      {"no create operation", [](tevtest_gpu_module& m) { m.create = nullptr; }},
      {"no destroy operation", [](tevtest_gpu_module& m) { m.destroy = nullptr; }},
      {"no threading operation", [](tevtest_gpu_module& m) { m.threading = nullptr; }},
      {"no set_fifo operation", [](tevtest_gpu_module& m) { m.set_fifo = nullptr; }},
      {"no write_fifo operation", [](tevtest_gpu_module& m) { m.write_fifo = nullptr; }},
      {"no sync operation", [](tevtest_gpu_module& m) { m.sync = nullptr; }},
      {"no read_pe operation", [](tevtest_gpu_module& m) { m.read_pe = nullptr; }},
      {"no write_pe operation", [](tevtest_gpu_module& m) { m.write_pe = nullptr; }},
      {"no interrupt_lines operation", [](tevtest_gpu_module& m) { m.interrupt_lines = nullptr; }},
      // The optional operations may be missing.
      {"", [](tevtest_gpu_module& m) { m.read_register = nullptr; m.waiting_inside_packet = nullptr; }},
      {"shorter than version 1's", [](tevtest_gpu_module& m) { m.size = TEVTEST_GPU_MODULE_SIZE_V1 - 1; }},
      {"shorter than version 1's", [](tevtest_gpu_module& m) { m.size = offsetof(tevtest_gpu_module, read_register); }},
      {"shorter than version 1's", [](tevtest_gpu_module& m) { m.size = 0; }},
      {"", [](tevtest_gpu_module& m) { m.size = TEVTEST_GPU_MODULE_SIZE_V1; }},
      {"", [](tevtest_gpu_module& m) { m.size = TEVTEST_GPU_MODULE_SIZE_V1 + 64; }},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case: the module's own table is const, and one case's change must not
    // carry over to the next.
    tevtest_gpu_module table = *konst;
    c.change(table);
    const std::string problem = tevhost::CheckGpuModule(&table);
    // An empty `says` marks a table that must be accepted, and an empty problem is how the check
    // reports that.
    if (*c.says == '\0') {
      EXPECT_EQ(problem, "") << table.size;
    } else if (table.size < v1) {
      // Chosen by the size after the change, with the message built from that size: a size of 0
      // must give "its module table is 0 bytes, shorter than version 1's" and then the version 1
      // size. A table ending where read_register begins lands here too, although that operation
      // may be null.
      EXPECT_EQ(problem, "its module table is " + std::to_string(table.size) +
                             " bytes, shorter than version 1's " + std::to_string(v1));
    } else {
      // The whole message is compared, not a part of it: a null sync must give exactly "its module
      // table has no sync operation", with no second complaint.
      EXPECT_EQ(problem, std::string("its module table has ") + c.says) << c.says;
    }
  }
}

}  // namespace
}  // namespace boundary_test

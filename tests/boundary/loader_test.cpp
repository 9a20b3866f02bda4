// Loading GPU modules: every way a module can be unusable is named, with its file, before
// anything of it runs; good modules load.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "loader/gpu_module_loader.h"

namespace boundary_test {
namespace {

std::string LoadError(const std::string& path) {
  std::string error;
  EXPECT_EQ(tevhost::LoadGpuModule(path, error), nullptr) << path;
  EXPECT_NE(error.find(path), std::string::npos) << error;
  return error;
}

struct BadCase {
  const char* name;
  const char* path;
  const char* says;
};

class BadModule : public testing::TestWithParam<BadCase> {};

TEST_P(BadModule, IsRefusedWithTheReason) {
  const std::string error = LoadError(GetParam().path);
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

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
                "its module table has no write_fifo operation"}),
    [](const testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

TEST(ModuleLoader, AFileThatIsNoSharedObjectCannotBeLoaded) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tevtest_not_a_module_" + std::to_string(getpid()) + ".so"))
                               .string();
  std::ofstream(path) << "not an ELF file\n";
  const std::string error = LoadError(path);
  std::filesystem::remove(path);
  EXPECT_NE(error.find("cannot be loaded as a GPU module"), std::string::npos) << error;
}

TEST(ModuleLoader, LoadsTheReferenceAndTheExample) {
  std::string error;
  const tevtest_gpu_module* reference = tevhost::LoadGpuModule(TEVTEST_REFERENCE_MODULE, error);
  ASSERT_NE(reference, nullptr) << error;
  EXPECT_STREQ(reference->name, "reference GPU");
  const tevtest_gpu_module* konst = tevhost::LoadGpuModule(TEVTEST_KONST_MODULE, error);
  ASSERT_NE(konst, nullptr) << error;
  EXPECT_STREQ(konst->name, "konst GPU (example)");
  EXPECT_EQ(tevhost::CheckGpuModule(konst), "");
}

}  // namespace
}  // namespace boundary_test

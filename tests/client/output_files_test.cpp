#include "tools/output_files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "client_process.h"

namespace tevclient {
namespace {

using testing_support::read_file;
using testing_support::scratch_directory;
using testing_support::write_file;

std::size_t files_in(const std::string& dir) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
  return count;
}

TEST(OutputFiles, ProblemsAreFoundBeforeTheRunWithTheReason) {
  const std::string dir = scratch_directory();
  write_file(dir + "/plain", "x");
  EXPECT_EQ(output_path_problem(dir + "/missing/r.json"),
            "cannot write " + dir + "/missing/r.json: the folder " + dir + "/missing does not exist");
  EXPECT_EQ(output_path_problem(dir), "cannot write " + dir + ": Is a directory");
  EXPECT_EQ(output_path_problem(dir + "/plain/r.json"),
            "cannot write " + dir + "/plain/r.json: Not a directory");
  EXPECT_EQ(output_path_problem(""), "an output file name is empty");
  EXPECT_EQ(output_path_problem(dir + "/new.json"), std::nullopt);
  // The check leaves nothing behind.
  EXPECT_EQ(files_in(dir), 1u);

  EXPECT_EQ(output_paths_problem({{"--json", dir + "/a"}, {"--html", dir + "/./a"}}),
            "--json and --html name the same file " + dir + "/./a");
  EXPECT_EQ(output_paths_problem({{"--json", dir + "/a"}, {"--html", dir + "/b"}}), std::nullopt);
}

TEST(OutputFiles, AFileIsReplacedWholeWithTheUsualPermissions) {
  const std::string dir = scratch_directory();
  const std::string path = dir + "/r.json";
  write_file(path, "old content that is longer than the new one");
  std::string error;
  ASSERT_TRUE(write_file_whole(path, "new", error)) << error;
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(files_in(dir), 1u);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

  // Where it cannot be written, the old file is left as it was.
  ASSERT_FALSE(write_file_whole(dir + "/missing/r.json", "x", error));
  EXPECT_EQ(error, "cannot write " + dir + "/missing/r.json: No such file or directory");
}

}  // namespace
}  // namespace tevclient

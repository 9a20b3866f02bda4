#include "tools/report/output_files.h"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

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

// Under a file size limit a write fails with EFBIG (the client ignores SIGXFSZ): the old file
// stays and the temporary one is removed.
TEST(OutputFiles, AFileBeyondTheSizeLimitLeavesTheOldOneAndNoTemporary) {
  const std::string dir = scratch_directory();
  const std::string path = dir + "/r.json";
  write_file(path, "old");
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit limited = previous;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string error;
  const bool written = write_file_whole(path, std::string(10000, 'x'), error);
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "cannot write " + path + ": File too large");
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(files_in(dir), 1u);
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

// What is not a regular file is written in place, never renamed over (as root, --json /dev/null
// would delete the device); a link is followed, and stays a link.
TEST(OutputFiles, DevicesFifosAndLinksAreWrittenThroughNotReplaced) {
  const std::string dir = scratch_directory();
  std::string error;
  struct stat info {};

  // A null device of the test's own where it may make one (as root, which could delete
  // /dev/null itself); else /dev/null, which a user cannot rename over.
  std::string device = dir + "/null";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) device = "/dev/null";
  EXPECT_EQ(output_path_problem(device), std::nullopt);
  ASSERT_TRUE(write_file_whole(device, "results", error)) << error;
  ASSERT_EQ(stat(device.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  std::filesystem::remove(dir + "/null");
  EXPECT_EQ(files_in(dir), 0u);

  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(output_path_problem(fifo), std::nullopt);
  // The reader is there before the writer (a FIFO that nobody reads is refused); what is
  // written fits the pipe, so it waits there until it is read.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(write_file_whole(fifo, "through the pipe", error)) << error;
  std::string received;
  char buffer[256];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  ::close(reader);
  EXPECT_EQ(received, "through the pipe");
  EXPECT_FALSE(write_file_whole(fifo, "nobody reads", error));
  EXPECT_EQ(error, "cannot write " + fifo + ": nothing reads the FIFO");
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  const std::string target = dir + "/target.json", link = dir + "/link.json";
  write_file(target, "old");
  std::filesystem::create_symlink(target, link);
  EXPECT_EQ(output_path_problem(link), std::nullopt);
  ASSERT_TRUE(write_file_whole(link, "new", error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(files_in(dir), 3u);  // the FIFO, the file and the link: no temporary left
}

}  // namespace
}  // namespace tevclient

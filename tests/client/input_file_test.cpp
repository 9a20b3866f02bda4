// The client's input files: regular files of a bounded size, or refused with the reason.
#include "tools/run/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client_process.h"

namespace tevclient {
namespace {

using testing_support::scratch_directory;
using testing_support::write_file;

// Reads `path` with the permissions of an ordinary user: a root test process drops its
// filesystem identity (and with it the right to read any file) for the call.
std::optional<std::string> read_as_a_user(const std::string& path, std::string& error) {
  const bool root = ::geteuid() == 0;
  if (root) ::setfsuid(65534);
  auto text = read_input_file(path, error);
  if (root) ::setfsuid(0);
  return text;
}

TEST(InputFile, AnythingButAReadableRegularFileIsRefusedWithTheReason) {
  const std::string dir = scratch_directory();
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);  // an ordinary user may look inside
  write_file(dir + "/known.txt", "fail 1 3\n");
  write_file(dir + "/locked.txt", "fail 1 3\n");
  ASSERT_EQ(::chmod((dir + "/locked.txt").c_str(), 0), 0);
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
  const struct {
    std::string path;
    std::string reason;  // empty: read
  } cases[] = {
      {dir + "/known.txt", ""},
      {dir, "Is a directory"},
      {"/dev/zero", "a character device, not a regular file"},
      {"/dev/null", "a character device, not a regular file"},
      {dir + "/fifo", "a FIFO, not a regular file"},  // and opening it does not wait for a writer
      {dir + "/missing.txt", "No such file or directory"},
      {dir + "/known.txt/x", "Not a directory"},
      {dir + "/locked.txt", "Permission denied"},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto text = read_as_a_user(c.path, error);
    if (c.reason.empty()) {
      EXPECT_EQ(text, "fail 1 3\n") << error;
      continue;
    }
    EXPECT_FALSE(text) << c.path;
    EXPECT_EQ(error, "cannot read " + c.path + ": " + c.reason);
  }
}

TEST(InputFile, ItsSizeIsCapped) {
  const std::string path = scratch_directory() + "/large.json";
  write_file(path, "0123456789");
  std::string error;
  EXPECT_EQ(read_input_file(path, error, 10), "0123456789") << error;
  EXPECT_FALSE(read_input_file(path, error, 9));
  EXPECT_EQ(error, "cannot read " + path + ": larger than the 9 bytes an input file may have");
  // A sparse file one byte over the real limit: refused before it is read.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(max_input_file_bytes + 1)), 0);
  EXPECT_FALSE(read_input_file(path, error));
  EXPECT_EQ(error, "cannot read " + path + ": larger than the 256 MiB an input file may have");
}

}  // namespace
}  // namespace tevclient

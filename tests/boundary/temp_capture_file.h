// A capture file of a test's own in the temporary folder, read and written whole, removed
// after the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace boundary_test {

class TempCaptureFile : public testing::Test {
 protected:
  using Bytes = std::vector<uint8_t>;

  // The file tevtest_NAME_PID.tevcap.
  explicit TempCaptureFile(const std::string& name)
      : path((std::filesystem::temp_directory_path() /
              ("tevtest_" + name + "_" + std::to_string(getpid()) + ".tevcap"))
                 .string()) {}
  void TearDown() override { std::filesystem::remove(path); }

  Bytes FileBytes() const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const Bytes& bytes) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  const std::string path;
};

}  // namespace boundary_test

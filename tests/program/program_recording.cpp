/*
 * Performs one run of a program from start to exit and gathers what it left behind. RecordRun
 * hands the program two file paths through its environment, waits for its line on standard error,
 * then acts as its client until the connection closes. The two files are read back last, while the
 * temporary folder still exists. The first thing that goes wrong is described in the recording's
 * problem text.
 */
#include "program_recording.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <sys/wait.h>

#include "program_run.h"

namespace program_test {

namespace {

using std::chrono::seconds;

const seconds kGuard{90};  // only against a hang; a short run takes about a second

// A file that cannot be opened gives empty Bytes, the same as an empty file.
Bytes ReadFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "memalign ALIGNMENT SIZE physical 0xADDRESS" or "memalign ALIGNMENT SIZE failed".
std::vector<Allocation> ReadAllocations(const std::filesystem::path& path)
{
  std::vector<Allocation> allocations;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string word, result;
    Allocation a;
    // For "memalign 32 64 physical 0x1000" the fourth word is "physical" and the address follows;
    // after "failed" nothing more is read and physical stays 0.
    fields >> word >> a.alignment >> a.size >> result;
    if (result == "failed") {
      a.failed = true;
    } else {
      std::string address;
      fields >> address;
      a.physical = static_cast<uint32_t>(std::strtoul(address.c_str(), nullptr, 16));
    }
    allocations.push_back(a);
  }
  return allocations;
}

class TemporaryFolder
{
public:
  TemporaryFolder()
  {
    // mkdtemp writes the final name over the X's, so the pattern must be a writable string. On
    // failure path_ stays empty, which RecordRun checks.
    std::string pattern = (std::filesystem::temp_directory_path() / "tevtest-record-XXXXXX");
    if (mkdtemp(pattern.data()) != nullptr)
      path_ = pattern;
  }
  ~TemporaryFolder()
  {
    if (!path_.empty()) {
      // The error_code overload keeps a failed removal from throwing out of the destructor.
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

}  // namespace

ProgramRecording RecordRun(const std::string& program,
                           const std::vector<std::string>& extra_environment)
{
  ProgramRecording recording;
  TemporaryFolder folder;
  if (folder.path().empty()) {
    recording.problem = "cannot create a temporary folder";
    return recording;
  }
  const auto fifo_path = folder.path() / "fifo";
  const auto memalign_path = folder.path() / "memalign";
  std::vector<std::string> environment = {"TEVTEST_PRESS_HOME_AFTER_SCANS=0",
                                          "TEVTEST_FIFO_RECORD=" + fifo_path.string(),
                                          "TEVTEST_MEMALIGN_RECORD=" + memalign_path.string()};
  environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());

  int status = -1;
  {
    // This scope ends the client first and then the run, both before the record files are read.
    ProgramRun run(program, environment);
    if (!run.Started()) {
      recording.problem = "cannot start " + program;
      return recording;
    }
    const std::string waiting = run.FirstStderrLine(kGuard);
    if (waiting.find(": waiting for a client") == std::string::npos) {
      recording.problem = "the program did not wait for a client: " + run.Stderr();
      return recording;
    }
    ConsoleClient client(run);
    if (!client.Connected()) {
      recording.problem = "cannot connect to the program";
      return recording;
    }
    recording.console_text = client.ReadUntilClosed(kGuard);
    status = run.WaitForExit(kGuard);
    recording.standard_error = run.Stderr();
  }
  // The -1 test comes first because the wait macros only make sense on a real status.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    recording.problem = "the program did not end with 0: " + recording.standard_error;
  else if (recording.console_text.find("Shutting down...\n") == std::string::npos)
    recording.problem = "the client did not receive the whole report: " + recording.console_text;
  // Read even when a problem is set, so a failed run still carries its records.
  recording.fifo = ReadFile(fifo_path);
  recording.allocations = ReadAllocations(memalign_path);
  return recording;
}

}  // namespace program_test

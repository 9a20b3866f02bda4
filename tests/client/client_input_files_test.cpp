// The client executable refuses input files it cannot trust before it connects: one line with
// the file and the reason, exit status 7, no results written.
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "client_run.h"
#include "scripted_server.h"

namespace tevclient::testing_support {
namespace {

// Names the option that receives the bad file; the test turns it into arguments, since --from-json
// needs a second option beside it.
enum class Input { Expectations, Baseline, FromJson };

struct BadInput {
  std::string name;
  Input option;
  std::string path;   // in the test's folder unless absolute
  std::string error;  // the line after "tevtest-client: ", with PATH for the path
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadInput. Without it, a failing case would be printed as raw bytes.
void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

// Holds one failure, subtest 3 of test 1, without a message; the last test relies on both.
const std::string good_results =
    R"({"format":"tevtest-client results","tests":[{"number":1,"failures":[{"subtest":3}]}]})";

// A results file whose failure of test 1 has `subtest` as its subtest.
std::string results_with_subtest(const std::string& subtest) {
  // The value is pasted in without quotes, so the caller chooses its JSON type: "true" becomes a
  // boolean and "1.9" a number with a fraction.
  return R"({"format":"tevtest-client results","tests":[{"number":1,"failures":[{"subtest":)" +
         subtest + "}]}]}";
}

// Files for the cases, in the test's folder `dir`.
void make_files(const std::string& dir) {
  // An ASSERT needs a function that returns void, and it leaves only this helper: the calling test
  // is marked as failed but goes on.
  ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0755), 0);
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang instead of
  // giving an error.
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  write_file(dir + "/repeat.txt", "fail 1 3\nfail 1 /a{33333333333333333333333}/\n");
  // 4294967297 is 2^32 + 1 and would turn into test 1 if it were cut to 32 bits.
  write_file(dir + "/number.json",
             R"({"format":"tevtest-client results","tests":[{"number":4294967297,"failures":[]}]})");
  // Cut to an integer, 1.9 would be taken for subtest 1, as would true in the next file. 1e300 is
  // beyond any 64-bit integer.
  write_file(dir + "/fraction.json", results_with_subtest("1.9"));
  write_file(dir + "/true.json", results_with_subtest("true"));
  write_file(dir + "/huge.json", results_with_subtest("1e300"));
}

// Four unreadable paths for each of the three options make 12 cases, and five files with bad
// content bring them to 17. The option's name starts each of the first 12 names, which keeps them
// unique.
std::vector<BadInput> bad_inputs() {
  std::vector<BadInput> cases;
  const struct {
    const char* name;
    Input option;
  } options[] = {{"Expectations", Input::Expectations},
                 {"Baseline", Input::Baseline},
                 {"FromJson", Input::FromJson}};
  for (const auto& option : options) {
    const std::string name = option.name;
    cases.push_back({name + "Directory", option.option, "folder", "cannot read PATH: Is a directory"});
    // Reading /dev/zero never reaches an end, so the client has to refuse it by its type and not
    // by its content.
    cases.push_back({name + "Device", option.option, "/dev/zero",
                     "cannot read PATH: a character device, not a regular file"});
    cases.push_back({name + "Fifo", option.option, "fifo", "cannot read PATH: a FIFO, not a regular file"});
    cases.push_back({name + "Missing", option.option, "missing",
                     "cannot read PATH: No such file or directory"});
  }
  cases.push_back({"ARepeatOverTheLimit", Input::Expectations, "repeat.txt",
                   "PATH:2: the message pattern /a{33333333333333333333333}/ is not a valid "
                   "regular expression: the repeat count in {33333333333333333333333} is over "
                   "the limit of 1000"});
  // The place is given as a JSON pointer, with indexes from 0, so /tests/0 is the first test. The
  // upper limit here is 2^31 - 1, and for subtests it is 2^63 - 1.
  cases.push_back({"ATestNumberOverItsRange", Input::Baseline, "number.json",
                   "PATH: /tests/0/number is 4294967297, not an integer from 0 to 2147483647"});
  cases.push_back({"AFractionalSubtest", Input::FromJson, "fraction.json",
                   "PATH: /tests/0/failures/0/subtest is 1.9, not an integer from 0 to "
                   "9223372036854775807"});
  cases.push_back({"ATrueSubtest", Input::Baseline, "true.json",
                   "PATH: /tests/0/failures/0/subtest is true, not an integer from 0 to "
                   "9223372036854775807"});
  cases.push_back({"AHugeSubtest", Input::Baseline, "huge.json",
                   "PATH: /tests/0/failures/0/subtest is 1e+300, not an integer from 0 to "
                   "9223372036854775807"});
  return cases;
}

class ClientInputFiles : public testing::TestWithParam<BadInput> {};

TEST_P(ClientInputFiles, AreRefusedWithTheReasonAndStatus7BeforeConnecting) {
  const BadInput& c = GetParam();
  const std::string dir = scratch_directory();
  make_files(dir);
  // Only the device has an absolute path; the others are put into this test's own folder.
  const std::string path = c.path.starts_with('/') ? c.path : dir + "/" + c.path;
  // If the client did connect, this failure would give it something to report, and accepted()
  // would show it.
  ScriptedServer server({{run_stream({{1, 3, "t.cpp", 1, "Got 1, expected 2"}})}});
  std::vector<std::string> args = {server.address(), "--json", dir + "/r.json"};
  switch (c.option) {
    case Input::Expectations: args.insert(args.end(), {"--expectations", path}); break;
    case Input::Baseline: args.insert(args.end(), {"--baseline", path}); break;
    case Input::FromJson:
      // A conversion takes its output file from --write-expectations, so this is the case in which
      // known.txt could appear.
      args.insert(args.end(), {"--from-json", path, "--write-expectations", dir + "/known.txt"});
      break;
  }
  const ClientRun run = run_client(args);
  EXPECT_EQ(run.status, 7) << run.out << run.err;
  std::string error = c.error;
  // Only the first PATH is replaced, which is enough because each expected line holds it once.
  error.replace(error.find("PATH"), 4, path);
  // The newline is part of the search, so the reason must end its line with nothing added.
  EXPECT_NE(run.err.find("tevtest-client: " + error + "\n"), std::string::npos) << run.err;
  EXPECT_FALSE(server.accepted());
  // A nonzero result from access means that the file does not exist, so the refusal came before
  // any output was created.
  EXPECT_NE(::access((dir + "/r.json").c_str(), F_OK), 0);
  EXPECT_NE(::access((dir + "/known.txt").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Refused, ClientInputFiles, testing::ValuesIn(bad_inputs()),
                         [](const auto& info) { return info.param.name; });

// The same checks let a good file through, for each of the three options.
TEST(ClientInputFiles, AGoodBaselineAndFromJsonFileAreRead) {
  const std::string dir = scratch_directory();
  write_file(dir + "/good.json", good_results);
  // The conversion gets no server address, as it works from the file alone.
  const ClientRun written = run_client({"--from-json", dir + "/good.json", "--write-expectations",
                                        dir + "/known.txt"});
  EXPECT_EQ(written.status, 0) << written.err;
  // The failure has no message, so its line ends without a note. The newline in front makes sure
  // that a whole line is matched.
  EXPECT_NE(read_file(dir + "/known.txt").find("\nfail 1 3\n"), std::string::npos);
  ScriptedServer server({{run_stream({{1, 3, "t.cpp", 1, "Got 1, expected 2"}})}});
  // The baseline and the expectations both know subtest 3, the only failure in the stream, and
  // naming it twice does no harm.
  const ClientRun run = run_client({server.address(), "--baseline", dir + "/good.json",
                                    "--expectations", dir + "/known.txt"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

}  // namespace
}  // namespace tevclient::testing_support

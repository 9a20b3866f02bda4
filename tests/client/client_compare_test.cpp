// tevtest-client compare: results files of runs compared without a run, its exit status and
// the files it writes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "client_run.h"

namespace tevclient::testing_support {
namespace {

// A results file of a run whose test 1 (100 subtests) failed `failed`; test 2 (65 subtests)
// passed.
std::string results_failing(const std::vector<int>& failed) {
  // Made as an array from the start: a default json value is null, so an empty `failed` would
  // otherwise write "failures":null instead of [].
  nlohmann::json failures = nlohmann::json::array();
  for (const int subtest : failed) {
    // Only the subtest number differs between failures; the file, line and message are the ones
    // the expected text "subtest 50 at t.cpp:5: Got 1" is built from.
    failures.push_back({{"subtest", subtest}, {"file", "t.cpp"}, {"line", 5}, {"message", "Got 1"}});
  }
  // In these braces a list whose elements are all pairs led by a string becomes an object, and
  // other lists become arrays. So "tests" holds a list of two objects, and a brace pair dropped or
  // added can change the shape of the document.
  const nlohmann::json results = {
      {"format", "tevtest-client results"},
      {"format_version", 2},
      {"outcome", failed.empty() ? "passed" : "failed checks"},
      {"tests",
       {{{"number", 1}, {"subtests", 100}, {"closed", true}, {"failures", failures}},
        {{"number", 2}, {"subtests", 65}, {"closed", true}, {"failures", nlohmann::json::array()}}}}};
  return results.dump();
}

struct Files {
  // Asked for once, when the object is made; a copied or moved Files keeps the same directory, so
  // the paths stay good after write_runs returns.
  std::string dir = scratch_directory();
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

// Test 1 fails 3 in a.json, 3, 50 and 51 in b.json, and nothing in c.json. From a to b two checks
// regress, from b to a two are fixed, and from c to a one regresses.
Files write_runs() {
  Files files;
  write_file(files.path("a.json"), results_failing({3}));
  write_file(files.path("b.json"), results_failing({3, 50, 51}));
  write_file(files.path("c.json"), results_failing({}));
  return files;
}

TEST(ClientCompare, RegressionsGiveStatusOneAndAreNamedBySubtest) {
  const Files files = write_runs();
  const ClientRun run = run_program(TEVTEST_CLIENT_PATH,
                                    {"compare", files.path("a.json"), files.path("b.json")});
  EXPECT_EQ(run.status, 1) << run.err;
  // Searched as one piece, so the heading, the test's ranges and its first failure have to follow
  // each other directly.
  EXPECT_NE(run.out.find("Regressed: 2\n  Test 1: 2 subtests: 50-51\n"
                         "    subtest 50 at t.cpp:5: Got 1\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Still failing: 1\n  Test 1: 1 subtest: 3\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Result: 2 regressions: 2 in run 2 against run 1 (exit status 1)\n"),
            std::string::npos)
      << run.out;
}

TEST(ClientCompare, FixedChecksAloneGiveStatusZero) {
  const Files files = write_runs();
  const ClientRun run = run_program(TEVTEST_CLIENT_PATH,
                                    {"compare", files.path("b.json"), files.path("a.json")});
  // Check 3 fails in both files, yet the status is 0: a check that is still failing is no
  // regression.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Regressed: 0\nFixed: 2\n  Test 1: 2 subtests: 50-51\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Result: no regressions: 2 fixed, 1 still failing, 0 not reached"),
            std::string::npos)
      << run.out;
}

TEST(ClientCompare, EachRunIsComparedWithTheOneBeforeItInEveryFile) {
  const Files files = write_runs();
  const ClientRun run = run_program(
      TEVTEST_CLIENT_PATH,
      {"compare", files.path("c.json"), files.path("a.json"), files.path("b.json"), "--json",
       files.path("out.json"), "--junit", files.path("out.xml"), "--html", files.path("out.html")});
  EXPECT_EQ(run.status, 1) << run.err;
  const auto json = nlohmann::json::parse(read_file(files.path("out.json")));
  EXPECT_EQ(json["format"], "tevtest-client comparison");
  // Summed over both steps: c to a brings 3, a to b brings 50 and 51, so 1 + 2.
  EXPECT_EQ(json["regressions"], 3);
  // Has to stop the test on a mismatch, since indexing a const json array beyond its end is
  // undefined.
  ASSERT_EQ(json["steps"].size(), 2u);
  EXPECT_EQ(json["steps"][0]["tests"][0]["regressed"]["subtests"], "3");
  EXPECT_EQ(json["steps"][1]["tests"][0]["regressed"]["subtests"], "50-51");
  EXPECT_EQ(json["steps"][1]["tests"][0]["still_failing"]["subtests"], "3");
  EXPECT_EQ(json["steps"][1]["counts"]["regressed"], 2);
  pugi::xml_document junit;
  // pugixml's load_string copies the text, so the temporary string may go once the call returns.
  ASSERT_TRUE(junit.load_string(read_file(files.path("out.xml")).c_str()));
  const auto suite = junit.child("testsuites").child("testsuite");
  EXPECT_EQ(suite.attribute("tests").as_int(), 4);  // two tests in each of two steps
  // Counts test cases, not subtests: test 1 regresses in both steps, which gives 2, while three
  // subtests regressed.
  EXPECT_EQ(suite.attribute("failures").as_int(), 2);
  // A missing test case or failure gives an empty pugixml node whose child_value is "", so the
  // check below fails without a crash.
  const auto failure = suite.find_child_by_attribute("testcase", "name", "Test 1: run 3 against run 2")
                           .child("failure");
  EXPECT_NE(std::string(failure.child_value()).find("subtests 50-51"), std::string::npos);
  const std::string page = read_file(files.path("out.html"));
  EXPECT_NE(page.find("REGRESSIONS"), std::string::npos);
  EXPECT_NE(page.find("run 3 against run 2"), std::string::npos);
}

// --from-json LATER --baseline EARLIER is the comparison of the two files.
TEST(ClientCompare, FromJsonWithABaselineGivesTheSameListsAsCompare) {
  const Files files = write_runs();
  const ClientRun compared = run_program(
      TEVTEST_CLIENT_PATH, {"compare", files.path("a.json"), files.path("b.json")});
  const ClientRun from_json = run_program(
      TEVTEST_CLIENT_PATH,
      {"--from-json", files.path("b.json"), "--baseline", files.path("a.json"), "--write-expectations",
       files.path("known.txt")});
  EXPECT_EQ(from_json.status, 1) << from_json.err;
  // Runs from the heading to the end of the output, all of which must appear unbroken in the other
  // command's output. Without the heading, substr throws and the test fails.
  const std::string lists = compared.out.substr(compared.out.find("Run 2 against run 1:"));
  EXPECT_NE(lists.find("Regressed: 2\n"), std::string::npos) << lists;
  EXPECT_NE(from_json.out.find(lists), std::string::npos) << from_json.out;
  // The entry lists every failure of b.json, also 3, which the baseline already had.
  EXPECT_NE(read_file(files.path("known.txt")).find("fail 1 3,50-51"), std::string::npos);
}

TEST(ClientCompare, AFileThatCannotBeReadGivesStatusSeven) {
  const Files files = write_runs();
  // Valid JSON of the right format, so the fractional test number is what gets it refused.
  write_file(files.path("bad.json"), R"({"format":"tevtest-client results","tests":[{"number":1.5}]})");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"compare", files.path("a.json"), files.path("bad.json")},
       files.path("bad.json") + ": /tests/0/number is 1.5"},
      {{"compare", files.path("a.json"), files.path("none.json")},
       "cannot read " + files.path("none.json") + ": No such file or directory"},
      {{"compare", files.path("a.json")}, "compare takes two or more results files"},
      {{"compare", files.path("a.json"), files.path("b.json"), "--show-failures", "x"},
       "--show-failures takes a whole number"},
  };
  for (const auto& c : cases) {
    const ClientRun run = run_program(TEVTEST_CLIENT_PATH, c.args);
    EXPECT_EQ(run.status, 7) << c.error;
    // Looks for a part of the output, as messages may go on after the words listed here.
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tevclient::testing_support

// Where a point of the command stream lies in the program's run, from the console text that
// a capture records beside the stream: the test, the subtests reported around the point and
// the last progress line before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tevreplay {

struct RunPlace {
  bool known = false;           // the capture records console text (format version 2)
  uint32_t test = 1;            // counted from 1, as the program numbers its tests
  uint64_t subtest_before = 0;  // the last subtest the test reported before the point; 0 none
  std::string progress;         // the test's last progress line before the point, or empty
  // Filled in from the text after the point: the next subtest the test reports, or (when the
  // test ends first) its number of subtests; both 0 while unknown.
  uint64_t subtest_after = 0;
  uint64_t test_subtests = 0;
  bool after_known() const { return subtest_after != 0 || test_subtests != 0; }
};

// What a line of the program's text says about the places before it.
struct RunEvent {
  enum class Kind { kSubtest, kTestEnd };
  Kind kind = Kind::kSubtest;
  uint32_t test = 0;
  uint64_t subtest = 0;  // kSubtest: its number; kTestEnd: the test's number of subtests
};

// Follows the program's text as it was sent, in pieces of any size, line by line.
class RunFollower {
 public:
  // The next piece of text; returns what its complete lines report.
  std::vector<RunEvent> Feed(std::string_view text);
  // The place the text has reached; its after side still unknown.
  RunPlace Here() const { return here_; }

 private:
  void Line(std::string_view line, std::vector<RunEvent>& events);

  RunPlace here_ = [] {
    RunPlace p;
    p.known = true;
    return p;
  }();
  std::string partial_;  // the line being sent, at most one line of the program long
};

// Completes the after side of `place` with `event`, if it belongs there.
void Complete(RunPlace& place, const RunEvent& event);

// " (test 1, after subtest 2193 and "progress: 900", before subtest 2200)", or empty for a
// place that is not known.
std::string DescribePlace(const RunPlace& place);

}  // namespace tevreplay

#include "tools/follow/presenter.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tools/follow/stream_consumer.h"
#include "tools/run/progress.h"

namespace tevclient {
namespace {

// A full run with one failure in each test; progress every 256 iterations, 1 ms apart.
std::string full_run_stream() {
  std::string stream = "Hello world!\nSubtest 12 failed in gxtest/tev.cpp on line 80: Got 1, expected 2\n";
  for (unsigned i = 0; i < random_phase_iterations; i += 256) {
    stream += "progress: " + fmt::format("{:x}", i) + "\n";
  }
  stream += "Test 1 failed (63489 subtests, 1 failures)\n"
            "Subtest 7 failed in gxtest/konst.cpp on line 5: Konst 3\n"
            "Test 2 failed (65 subtests, 1 failures)\nShutting down...\n";
  return stream;
}

std::string present(PresenterStyle style, const std::string& stream) {
  std::ostringstream out;
  Presenter presenter(out, style);
  RunModel model;
  StreamConsumer consumer(model, &presenter);
  // One line at a time, a millisecond apart, so the rate can be measured.
  double at = 0;
  for (std::size_t begin = 0; begin < stream.size();) {
    const std::size_t end = stream.find('\n', begin);
    consumer.feed(std::string_view(stream).substr(begin, end + 1 - begin), at);
    at += 0.001;
    begin = end + 1;
  }
  consumer.finish();
  presenter.end_live();
  return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Presenter, PlainOutputHasWholeLinesAndProgressEveryTenth) {
  const std::string out = present(PresenterStyle::Plain, full_run_stream());
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.find('\033'), std::string::npos);
  const auto lines = lines_of(out);
  std::vector<std::string> progress;
  for (const auto& line : lines) {
    if (line.find("random phase") != std::string::npos) progress.push_back(line);
  }
  ASSERT_EQ(progress.size(), 10u);
  EXPECT_TRUE(progress[0].starts_with("Test 1 random phase: 0/61440 (0%)")) << progress[0];
  EXPECT_TRUE(progress[9].starts_with("Test 1 random phase: 55296/61440 (90%), 256000/s"))
      << progress[9];
  EXPECT_NE(out.find("Test 1 subtest 12 failed at gxtest/tev.cpp:80: Got 1, expected 2\n"),
            std::string::npos);
  EXPECT_NE(out.find("Test 2 subtest 7 failed at gxtest/konst.cpp:5: Konst 3\n"),
            std::string::npos);
  EXPECT_NE(out.find("Test 1 FAILED: 63489 subtests, 1 failure\n"), std::string::npos);
}

TEST(Presenter, LiveOutputRedrawsOneStatusLineInPlace) {
  const std::string out = present(PresenterStyle::Live, full_run_stream());
  // The status line is redrawn after a carriage return and cleared to the end of the line, e.g. "\rTest 1 [=====>    ] 25344/61440 41%, 256000/s, 0.1s left, 1 failure,
  // 0.1s" up to the clear-to-end-of-line.
  const std::size_t begin = out.find("\rTest 1 [");
  ASSERT_NE(begin, std::string::npos) << out.substr(0, 400);
  const std::size_t close = out.find("] ", begin);
  const std::string bar = out.substr(begin + 9, close - begin - 9);
  EXPECT_EQ(bar.find_first_not_of("=> "), std::string::npos) << bar;
  const std::string rest = out.substr(close + 2, out.find('\033', close) - close - 2);
  unsigned done = 0, percent = 0;
  char tail[64] = {};
  ASSERT_EQ(std::sscanf(rest.c_str(), "%u/61440 %u%%, 256000/s, %63[^\n]", &done, &percent, tail), 3)
      << rest;
  EXPECT_EQ(done * 100 / 61440, percent);
  EXPECT_NE(std::string(tail).find("s left, 1 failure, 0."), std::string::npos) << tail;
  // Permanent lines first clear the status line, and the end leaves no status line behind.
  EXPECT_NE(out.find("\r\033[KTest 2 subtest 7 failed at gxtest/konst.cpp:5: Konst 3\n"),
            std::string::npos);
  EXPECT_TRUE(out.ends_with("\r\033[K")) << out.substr(out.size() - 40);
  // Far fewer redraws than progress lines: redraws are at most every 0.1 s of run time.
  std::size_t redraws = 0;
  for (std::size_t at = out.find("\rTest 1 ["); at != std::string::npos;
       at = out.find("\rTest 1 [", at + 1)) {
    ++redraws;
  }
  EXPECT_GE(redraws, 2u);
  EXPECT_LE(redraws, 10u);
}

// A GPU that fails every check: past the failures shown, each further failure line changes
// only the status line's count, which is redrawn at most every 0.1 s like the progress, not
// once a line (63,000 redraws would slow the run down to the terminal's speed).
TEST(Presenter, HiddenFailuresDoNotRedrawTheStatusLineEachTime) {
  std::string stream = "Hello world!\nprogress: 0\n";
  for (int subtest = 1; subtest <= 5000; ++subtest)
    stream += fmt::format("Subtest {} failed in gxtest/tev.cpp on line 80: Got 0, expected 9\n", subtest);
  stream += "Test 1 failed (5000 subtests, 5000 failures)\n";
  // 5,003 lines a millisecond apart: about 5 s of run time, about 50 throttled redraws.
  const std::string out = present(PresenterStyle::Live, stream);
  std::size_t redraws = 0;
  for (std::size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1))
    if (out.compare(at + 1, 3, "\033[K") != 0) ++redraws;
  // The 20 failures shown each clear the status line, which comes back after them.
  EXPECT_GE(redraws, 40u);
  EXPECT_LE(redraws, 20u + 60u);
  EXPECT_NE(out.find("Test 1: 4980 more failures not shown"), std::string::npos)
      << out.substr(out.size() - 400);
}

TEST(Presenter, StatusLineFitsTheTerminal) {
  std::ostringstream out;
  Presenter presenter(out, PresenterStyle::Live, 50);
  RunModel model;
  StreamConsumer consumer(model, &presenter);
  consumer.feed("Hello world!\nprogress: 0\nprogress: 100\n", 1.0);
  for (const std::string& line : lines_of(out.str())) {
    std::size_t from = 0;
    while ((from = line.find('\r', from)) != std::string::npos) {
      const std::size_t next = line.find('\033', from);
      EXPECT_LT(next - from - 1, 50u) << line;
      ++from;
    }
  }
}

TEST(Presenter, ShowsOnlyTheFirstStrayLinesAndEscapesThem) {
  std::ostringstream out;
  Presenter presenter(out, PresenterStyle::Plain);
  RunModel model;
  StreamConsumer consumer(model, &presenter);
  for (int i = 0; i < Presenter::max_stray_shown + 10; ++i) consumer.feed("\033[2J junk\n", 0);
  consumer.feed("Hello", 0);
  consumer.finish();
  const auto lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(Presenter::max_stray_shown) + 1);
  EXPECT_EQ(lines[0], "Unexpected line: \"\\x1b[2J junk\"");
  EXPECT_EQ(lines.back(), "Further unexpected lines are not shown (the results files keep them).");
  EXPECT_EQ(model.stray_lines().size(), static_cast<std::size_t>(Presenter::max_stray_shown) + 11);
  EXPECT_EQ(out.str().find('\033'), std::string::npos);
}

TEST(Presenter, QuietShowsNothing) {
  EXPECT_EQ(present(PresenterStyle::Quiet, full_run_stream()), "");
}

struct DurationCase {
  double seconds;
  const char* text;
};

TEST(Progress, DurationsRead) {
  const DurationCase cases[] = {{0, "0.0s"},         {0.44, "0.4s"},       {59.96, "59.9s"},
                                {60, "1m 00s"},      {125.5, "2m 05s"},    {3599, "59m 59s"},
                                {3600, "1h 00m"},    {7322, "2h 02m"},     {-3, "0.0s"}};
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.seconds), c.text) << c.seconds;
}

TEST(Progress, RateAndTimeLeftFromTheFirstLineSeen) {
  ProgressTracker tracker;
  EXPECT_FALSE(tracker.rate());
  tracker.update(1, 0x1000, 10.0);
  EXPECT_FALSE(tracker.rate()) << "one line gives no rate";
  tracker.update(1, 0x1000 + 2560, 12.0);
  ASSERT_TRUE(tracker.rate());
  EXPECT_DOUBLE_EQ(*tracker.rate(), 1280.0);
  EXPECT_DOUBLE_EQ(*tracker.seconds_left(), (61440.0 - 0x1000 - 2560) / 1280.0);
  tracker.update(2, 0, 13.0);  // another test's phase starts afresh
  EXPECT_EQ(tracker.test(), 2);
  EXPECT_FALSE(tracker.rate());
  tracker.test_closed(2);
  EXPECT_FALSE(tracker.active());
}

TEST(Presenter, FieldsThatDoNotFitAreDroppedWholeNeverCut) {
  const std::vector<Presenter::Field> fields = {
      {"Test 1", 0, ""}, {"30720/61440", 2, " "}, {"50%", 5, " "}, {"812/s", 7, ", "},
      {"37.8s left", 4, ", "}, {"0 failures", 1, ", "}, {"41.2s", 6, ", "}};
  const struct {
    int columns;
    const char* line;
  } cases[] = {
      {100, "Test 1 30720/61440 50%, 812/s, 37.8s left, 0 failures, 41.2s"},
      {58, "Test 1 30720/61440 50%, 37.8s left, 0 failures, 41.2s"},  // the rate goes first
      {51, "Test 1 30720/61440 50%, 37.8s left, 0 failures"},
      {45, "Test 1 30720/61440, 37.8s left, 0 failures"},
      {36, "Test 1 30720/61440, 0 failures"},
      {25, "Test 1, 0 failures"},
      {10, "Test 1"},
      {5, ""},  // not even the test fits: nothing rather than a cut word
  };
  for (const auto& c : cases) EXPECT_EQ(Presenter::fit(fields, c.columns), c.line) << c.columns;
}

// Every status line drawn, in order.
std::vector<std::string> status_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
    const std::size_t end = out.find('\033', at);
    if (end != at + 1) lines.push_back(out.substr(at + 1, end - at - 1));
  }
  return lines;
}

TEST(Presenter, TheStatusLineFollowsTheTerminalsWidth) {
  std::ostringstream out;
  Presenter presenter(out, PresenterStyle::Live, 120);
  int width = 120;
  presenter.set_width_source([&] { return width; });
  RunModel model;
  StreamConsumer consumer(model, &presenter);
  consumer.feed("Hello world!\nprogress: 0\n", 0.0);
  consumer.feed("progress: 100\n", 1.0);
  const std::size_t wide = status_lines(out.str()).size();
  ASSERT_GE(wide, 1u);
  EXPECT_NE(status_lines(out.str()).back().find('['), std::string::npos) << "a bar when there is room";
  // The terminal shrinks: the next redraw comes at once, without the bar, and fits.
  width = 30;
  presenter.tick(model, 1.01);
  const auto lines = status_lines(out.str());
  ASSERT_EQ(lines.size(), wide + 1);
  EXPECT_LE(lines.back().size(), 29u) << lines.back();
  EXPECT_EQ(lines.back().find('['), std::string::npos) << lines.back();
  EXPECT_TRUE(lines.back().starts_with("Test 1 256/61440")) << lines.back();
}

TEST(Presenter, VerdictsInColourOnlyWhenAsked) {
  for (const bool colour : {false, true}) {
    std::ostringstream out;
    Presenter presenter(out, PresenterStyle::Plain);
    presenter.set_colour(colour);
    RunModel model;
    StreamConsumer consumer(model, &presenter);
    consumer.feed("Hello world!\nTest 1 passed (5 subtests)\nSubtest 2 failed in t.cpp on line "
                  "1: m\nTest 2 failed (3 subtests, 1 failures)\n",
                  0);
    if (colour) {
      EXPECT_NE(out.str().find("Test 1 \033[32mpassed\033[0m: 5 subtests\n"), std::string::npos)
          << out.str();
      EXPECT_NE(out.str().find("Test 2 \033[1;31mFAILED\033[0m: 3 subtests"), std::string::npos);
    } else {
      EXPECT_EQ(out.str().find('\033'), std::string::npos) << out.str();
    }
  }
}

}  // namespace
}  // namespace tevclient

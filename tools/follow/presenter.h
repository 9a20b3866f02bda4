// Shows a run as it happens: failures as they arrive, test verdicts, and the random phase's
// progress, either as a status line redrawn in place (a terminal) or as plain lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/run/line_parser.h"
#include "tools/run/progress.h"
#include "tools/run/run_model.h"
#include "tools/run/vocabulary.h"

namespace tevclient {

enum class PresenterStyle {
  Live,   // a terminal: one status line with a progress bar, redrawn with carriage returns
  Plain,  // a file or pipe: only whole lines, progress every tenth of the random phase
  Quiet,  // nothing (--raw)
};

class Presenter {
 public:
  // Stray lines shown at most; the rest are only kept.
  static constexpr int max_stray_shown = 20;

  Presenter(std::ostream& out, PresenterStyle style, int width = 80);

  // The terminal's width now; asked at every redraw, so the status line follows resizes.
  void set_width_source(std::function<int()> source) { width_source_ = std::move(source); }
  // Verdicts in colour.
  void set_colour(bool colour) { colour_ = colour; }

  // Why a failure does not count (an expected failure, a known flake), or nothing when it
  // counts; asked for each failure line as it arrives.
  using KnownFailure =
      std::function<std::optional<std::string>(int test, const FailureLine& failure)>;
  void set_known_failures(KnownFailure known) { known_ = std::move(known); }
  // At most `limit` failure lines per test are shown (nothing: all of them); then one line
  // says how many more there are, and `where` where they all are.
  static constexpr long long default_failures_shown = 20;
  void set_failure_limit(std::optional<long long> limit, std::string where) {
    failure_limit_ = limit;
    all_failures_where_ = std::move(where);
  }

  // A line of the client's own (connection, timeouts).
  void note(std::string_view text);
  // One line of the program, after `model` has taken it in.
  void on_line(const ParsedLine& parsed, const RunModel& model, double at);
  void on_stray(std::string_view text, std::uint64_t length, bool unterminated);
  // Time passes: the status line's clock and rate move on.
  void tick(const RunModel& model, double at);
  // Removes the status line before the end summary.
  void end_live();

  PresenterStyle style() const { return style_; }

  // Every permanent line printed so far, plain (the log as a reader of the output saw it),
  // up to `max_log_bytes`; then a line that counts those left out.
  static constexpr std::size_t max_log_bytes = 1 << 20;
  std::string log() const;

  // One field of the status line, shown with `separator` before it; when the line does not
  // fit, fields are dropped whole, the highest `drop` first (0: never).
  struct Field {
    std::string text;
    int drop = 0;
    std::string separator = " ";
  };
  // The fields that fit into `columns`, joined; fields are never cut.
  static std::string fit(const std::vector<Field>& fields, int columns);

 private:
  void print(std::string_view line);  // a permanent line
  void redraw(const RunModel& model, double at, bool force);
  std::string status_line(const RunModel& model, double at) const;
  void plain_progress();
  void show_failure(const FailureLine& failure, int test);
  // The line that counts the failures of the current test not shown, if there were any.
  void end_failures_shown();
  std::string test_verdict(const TestRecord& test) const;
  std::string verdict_word(CountedVerdict verdict) const;  // in colour on a terminal

  std::ostream& out_;
  PresenterStyle style_;
  int width_;
  std::function<int()> width_source_;
  bool colour_ = false;
  ProgressTracker progress_;
  bool status_shown_ = false;
  double last_redraw_ = -1;
  int last_plain_tenth_ = -1;
  int plain_progress_test_ = 0;
  int stray_shown_ = 0;
  std::string log_;
  long long log_lines_dropped_ = 0;
  KnownFailure known_;
  std::optional<long long> failure_limit_ = default_failures_shown;
  std::string all_failures_where_;
  // Failure lines of the current test: shown, not shown, and known (not counting).
  int failures_test_ = 0;
  long long failures_shown_ = 0;
  long long unexpected_shown_ = 0;
  long long failures_hidden_ = 0;
  long long failures_hidden_known_ = 0;
  long long failures_known_ = 0;
};

}  // namespace tevclient

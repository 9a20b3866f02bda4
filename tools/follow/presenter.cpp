/*
 * Turns the parsed lines of a run into output for a reader and keeps a plain copy of the permanent
 * lines, up to a byte limit. Permanent lines go through print, which wipes the status line first;
 * redraw puts it back, in Live style only. The failure counters belong to one test at a time:
 * show_failure resets them when the test number changes, and the test's summary line reports what
 * was held back. end_live reports any count still open and clears the status line, so other output
 * can follow.
 */
#include "tools/follow/presenter.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>

#include "tools/follow/terminal.h"
#include "tools/run/printable_text.h"

namespace tevclient {
namespace {

constexpr double redraw_interval = 0.1;  // seconds between status line redraws
constexpr std::size_t shown_text_limit = 300;

std::string progress_bar(std::uint32_t done, std::uint32_t total, int width) {
  // Half done at width 30 gives 15 filled cells: 14 '=' and a '>' at the tip. A full bar has no
  // tip, and a total of 0 leaves the bar blank instead of dividing by it.
  const int filled = total ? static_cast<int>(static_cast<double>(done) / total * width) : 0;
  std::string bar(static_cast<std::size_t>(width), ' ');
  std::fill_n(bar.begin(), std::clamp(filled, 0, width), '=');
  if (filled > 0 && filled < width) bar[filled - 1] = '>';
  return "[" + bar + "]";
}

std::string rate_text(const ProgressTracker& progress) {
  const auto rate = progress.rate();
  return rate ? fmt::format("{:.0f}/s", *rate) : "rate --";
}

std::string left_text(const ProgressTracker& progress) {
  const auto left = progress.seconds_left();
  return left ? fmt::format("{} left", format_duration(*left)) : "time left --";
}

std::string rate_and_left(const ProgressTracker& progress) {
  const auto rate = progress.rate();
  const auto left = progress.seconds_left();
  if (!rate || !left) return "rate --, time left --";
  return fmt::format("{:.0f}/s, {} left", *rate, format_duration(*left));
}

// The text without its escape sequences (colours): ESC [ parameters, then a final letter.
std::string without_escape_codes(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
      // Stops on the final letter, which the loop's own increment then steps over. A sequence
      // without a final letter swallows the rest of the text.
      i += 2;
      while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
      continue;
    }
    plain += text[i];
  }
  return plain;
}

}  // namespace

Presenter::Presenter(std::ostream& out, PresenterStyle style, int width)
    : out_(out), style_(style), width_(std::max(width, 1)) {}

std::string Presenter::fit(const std::vector<Field>& fields, int columns) {
  std::vector<bool> shown(fields.size(), true);
  const auto joined = [&] {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!shown[i]) continue;
      // The first field that is shown goes without its separator, whichever field that is after
      // others were dropped.
      line += (line.empty() ? "" : fields[i].separator) + fields[i].text;
    }
    return line;
  };
  std::string line = joined();
  // Each round drops one field and joins the rest again. With drops 0, 1 and 6 the third field
  // goes first, then the second; among equal values the leftmost goes, since only a greater one
  // replaces the victim. Length is counted in bytes.
  while (static_cast<int>(line.size()) > columns) {
    std::size_t victim = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (shown[i] && fields[i].drop > 0 &&
          (victim == fields.size() || fields[i].drop > fields[victim].drop)) {
        victim = i;
      }
    }
    if (victim == fields.size()) return "";  // not even the first field fits
    shown[victim] = false;
    line = joined();
  }
  return line;
}

void Presenter::print(std::string_view line) {
  if (style_ == PresenterStyle::Quiet) return;
  const std::string plain = without_escape_codes(line);
  // The strict comparison leaves room for the newline, so the log stays within max_log_bytes. A
  // line goes in whole or not at all, and a shorter one may still fit after a longer one was left
  // out.
  if (log_.size() + plain.size() < max_log_bytes) {
    log_ += plain;
    log_ += '\n';
  } else {
    ++log_lines_dropped_;
  }
  // Back to the first column and erase to the end of the row, so that the permanent line takes the
  // status line's place without leftovers behind it.
  if (status_shown_) out_ << "\r\033[K";
  out_ << line << '\n';
  status_shown_ = false;
  // In Live style the next redraw or end_live flushes instead.
  if (style_ == PresenterStyle::Plain) out_.flush();
}

void Presenter::note(std::string_view text) { print(text); }

std::string Presenter::log() const {
  if (log_lines_dropped_ == 0) return log_;
  return log_ + fmt::format("... {} more lines printed, not kept here\n", log_lines_dropped_);
}

void Presenter::on_line(const ParsedLine& parsed, const RunModel& model, double at) {
  if (const auto* failure = std::get_if<FailureLine>(&parsed)) {
    show_failure(*failure, model.current_test_number());
  } else if (const auto* progress = std::get_if<ProgressLine>(&parsed)) {
    progress_.update(model.progress_test(), progress->value, at);
    if (style_ == PresenterStyle::Plain) plain_progress();
  } else if (const auto* summary = std::get_if<SummaryLine>(&parsed)) {
    // The tracker is closed and the hidden failures are counted out before the verdict is printed,
    // so that their line stands above the verdict of the same test.
    progress_.test_closed(summary->test);
    end_failures_shown();
    // The back of tests() is this test's record only when the test was kept. Past the limit the
    // figures come from the summary line and the model's separate counters.
    if (model.last_line_unkept()) {
      const long long failures = model.unkept_tests().last_failures;
      print(fmt::format("Test {} {}: {}, {} (beyond the limit of {} tests: counted, not kept)",
                        summary->test,
                        verdict_word(failures > 0 ? CountedVerdict::Failed : CountedVerdict::Passed),
                        counted(summary->subtests, "subtest"), counted(failures, "failure"),
                        model.test_limit()));
    } else {
      const TestRecord& test = model.tests().back();
      print(test_verdict(test));
      if (test.summary_failed && test.reported_failures == 0 && test.failure_lines() == 0) {
        print("  note: the summary says \"failed\" but counts no failure");
      } else if (!test.consistent()) {
        print(fmt::format("  note: the summary counts {} failures but {} failure lines arrived",
                          test.reported_failures, test.failure_lines()));
      }
    }
  } else if (std::holds_alternative<ClosingLine>(parsed)) {
    print("The program is shutting down.");
  }
  // A line printed above took the status line away, and it comes back at once; a line that
  // printed nothing (progress, a failure not shown) changes only its figures, redrawn at most
  // every redraw_interval.
  redraw(model, at, false);
}

void Presenter::on_stray(std::string_view text, std::uint64_t length, bool unterminated) {
  if (stray_shown_ > max_stray_shown) return;
  if (stray_shown_++ == max_stray_shown) {
    print("Further unexpected lines are not shown (the results files keep them).");
    return;
  }
  std::string shown = "Unexpected line: \"" + printable_text(text, shown_text_limit) + "\"";
  if (length > text.size()) shown += fmt::format(" ({} bytes, cut to {})", length, text.size());
  if (unterminated) shown += " (the stream ended inside this line)";
  print(shown);
}

void Presenter::tick(const RunModel& model, double at) { redraw(model, at, false); }

void Presenter::show_failure(const FailureLine& failure, int test) {
  // A failure of another test also ends the previous one, which covers a test whose summary line
  // did not arrive. Its hidden count must be printed before the counters and the number change.
  if (test != failures_test_) {
    end_failures_shown();
    failures_test_ = test;
    failures_shown_ = failures_hidden_ = failures_hidden_known_ = failures_known_ = 0;
    unexpected_shown_ = 0;
  }
  const std::optional<std::string> known = known_ ? known_(test, failure) : std::nullopt;
  // Counted before the limit is applied, so hidden failures are included; test_verdict compares
  // this count with all the failure lines of the test.
  if (known) ++failures_known_;
  // The unexpected are counted first: up to the limit of them are shown whatever came before;
  // an expected failure only while fewer lines than the limit were shown.
  const long long counted_shown = known ? failures_shown_ : unexpected_shown_;
  // With a limit of 20, 25 expected failures and then 3 unexpected ones give 20 shown, 5 hidden
  // and then all 3 shown, since unexpected_shown_ is still 0. If 20 unexpected ones come first, no
  // expected one is shown. An empty limit hides nothing.
  if (failure_limit_ && counted_shown >= *failure_limit_) {
    ++failures_hidden_;
    if (known) ++failures_hidden_known_;
    return;
  }
  ++failures_shown_;
  if (!known) ++unexpected_shown_;
  const std::string where = printable_text(failure.file, shown_text_limit);
  if (known) {
    print(fmt::format("Test {} subtest {} {} at {}:{}: {} ({})", test, failure.subtest,
                      coloured(words_for(Outcome::ExpectedFail).log,
                               words_for(Outcome::ExpectedFail).good, colour_),
                      where, failure.line,
                      printable_text(failure.message), printable_text(*known, shown_text_limit)));
  } else {
    print(fmt::format("Test {} subtest {} failed at {}:{}: {}", test, failure.subtest, where,
                      failure.line, printable_text(failure.message)));
  }
}

void Presenter::end_failures_shown() {
  // With 5 hidden, 2 of them expected, the line says "(3 unexpected, 2 expected)"; with none
  // expected it has no bracket.
  if (failures_hidden_ > 0) {
    const long long unexpected = failures_hidden_ - failures_hidden_known_;
    std::string known;
    if (failures_hidden_known_ > 0) {
      known = unexpected > 0 ? fmt::format(" ({} unexpected, {} expected)", unexpected,
                                           failures_hidden_known_)
                             : fmt::format(" ({} expected)", failures_hidden_known_);
    }
    print(fmt::format("Test {}: {} not shown{}; {}", failures_test_,
                      counted(failures_hidden_, "more failure"), known, all_failures_where_));
  }
  // Zeroing these makes a second call print nothing, such as the one from end_live after a
  // summary. failures_known_ stays, because test_verdict reads it after this call.
  failures_hidden_ = failures_hidden_known_ = 0;
}

std::string Presenter::verdict_word(CountedVerdict verdict) const {
  const TermWords& words = words_for(verdict);
  return coloured(words.log, words.good, colour_);
}

std::string Presenter::test_verdict(const TestRecord& test) const {
  if (test.verdict() == Verdict::Passed) {
    return fmt::format("Test {} {}: {} subtests", test.number,
                       verdict_word(CountedVerdict::Passed), test.subtests);
  }
  // A test fails as expected only if the counters are its own, every failure line was known and
  // the test's total has no failure beyond those lines. With 3 lines, all known, and a total of 4,
  // the verdict is a plain failure.
  const bool all_known = known_ && failures_test_ == test.number &&
                         failures_known_ == test.failure_lines() &&
                         test.failure_total() == test.failure_lines();
  return fmt::format("Test {} {}: {} subtests, {}", test.number,
                     verdict_word(all_known ? CountedVerdict::FailedAsExpected
                                            : CountedVerdict::Failed),
                     test.subtests, counted(test.failure_total(), "failure"));
}

void Presenter::end_live() {
  end_failures_shown();
  if (status_shown_) out_ << "\r\033[K";
  status_shown_ = false;
  out_.flush();
}

void Presenter::plain_progress() {
  // Widened to 64 bits before the multiplication so that a large count cannot overflow. 370 of
  // 1000 is tenth 3, printed as 30%; the next line comes at 400. A jump over several tenths prints
  // one line. The total must be above 0 here.
  const int tenth = static_cast<int>(std::uint64_t{progress_.done()} * 10 / progress_.total());
  if (progress_.test() == plain_progress_test_ && tenth <= last_plain_tenth_) return;
  plain_progress_test_ = progress_.test();
  last_plain_tenth_ = tenth;
  print(fmt::format("Test {} random phase: {}/{} ({}%), {}", progress_.test(), progress_.done(),
                    progress_.total(), tenth * 10, rate_and_left(progress_)));
}

std::string Presenter::status_line(const RunModel& model, double at) const {
  const int columns = width_ - 1;  // the last column would wrap on some terminals
  // Dropped first when room is short: the bar, the rate, the clock, the percentage, the time
  // left, the iterations; the failures stay longest.
  const Field clock{format_duration(at), 6, ", "};
  const TestRecord* open = model.open_test();
  // The tracker may still hold another test's figures, so the progress layout also requires the
  // open test to be the one it tracks.
  if (progress_.active() && open && open->number == progress_.test()) {
    // Rounds down: 999 of 1000 shows 99%, and 100% appears when the count reaches the total.
    const unsigned percent = progress_.done() * 100ull / progress_.total();
    std::vector<Field> fields = {
        {fmt::format("Test {}", progress_.test()), 0, ""},
        {"", 8, " "},  // the bar, sized below
        {fmt::format("{}/{}", progress_.done(), progress_.total()), 2, " "},
        {fmt::format("{}%", percent), 5, " "},
        {rate_text(progress_), 7, ", "},
        {left_text(progress_), 4, ", "},
        {counted(open->failure_lines(), "failure"), 1, ", "},
        clock};
    // The bar takes what the terminal has left, within reason.
    const int others = static_cast<int>(fit(fields, 1 << 20).size()) + 1;
    // The joined text already holds the empty bar's separator; others adds one spare column, and 2
    // more go to the brackets. At width 80 columns is 79: text of 50 gives others 51 and room 26,
    // and the finished line is 50 + 28 = 78 long.
    const int room = columns - others - 2;
    if (room >= 10) {
      fields[1].text = progress_bar(progress_.done(), progress_.total(), std::min(room, 30));
    } else {
      // The field goes altogether, since an empty one would still add its separator.
      fields.erase(fields.begin() + 1);
    }
    return fit(fields, columns);
  }
  if (model.closing_seen()) return fit({{"Shutting down", 0, ""}, clock}, columns);
  if (!model.greeting_seen() && model.lines_received() == 0) {
    return fit({{"Waiting for the program", 0, ""}, clock}, columns);
  }
  // Between tests. The cases above must come first, because closing also leaves earlier tests in
  // the list.
  if (!open && !model.tests().empty()) {
    return fit({{fmt::format("After test {}", model.tests().back().number), 0, ""}, clock},
               columns);
  }
  const long long failures = open ? open->failure_lines() : 0;
  return fit({{fmt::format("Test {} running", model.current_test_number()), 0, ""},
              {counted(failures, "failure"), 1, ", "},
              clock},
             columns);
}

void Presenter::redraw(const RunModel& model, double at, bool force) {
  if (style_ != PresenterStyle::Live) return;
  if (width_source_) {
    const int width = std::max(width_source_(), 1);
    // A new width overrides the interval, because the line on screen was fitted to the old one.
    if (width != width_) force = true;
    width_ = width;
  }
  // A line drawn at 5.00 s is left alone at 5.04 and drawn again at 5.12. A line that was wiped
  // does not wait.
  if (!force && status_shown_ && at - last_redraw_ < redraw_interval) return;
  const std::string line = status_line(model, at);
  // The new text overwrites the old one, and the erase after it removes the tail of a longer
  // predecessor.
  out_ << "\r" << line << "\033[K";
  out_.flush();
  status_shown_ = true;
  last_redraw_ = at;
}

}  // namespace tevclient

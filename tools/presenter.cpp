/*
 * Turns parsed lines and the run model into console output in one of three styles. Permanent lines
 * go through print, which first wipes a status line that is on screen; redraw then puts a fresh
 * one below in the Live style. Plain has no status line and gets a progress line at each new tenth
 * instead, while Quiet prints nothing. The model must already have taken in a line before on_line
 * is called with it, because the texts are built from the model's current state.
 */
#include "tools/presenter.h"

#include <algorithm>
#include <fmt/format.h>

#include "tools/printable_text.h"

namespace tevclient {
namespace {

constexpr double redraw_interval = 0.1;  // seconds between status line redraws
constexpr std::size_t shown_text_limit = 300;

// The last filled cell becomes the arrow head: 50 of 200 at width 20 fills 5 cells, "====>" and 15
// spaces. A full bar has no head, and a total of 0 gives an empty bar.
std::string progress_bar(std::uint32_t done, std::uint32_t total, int width) {
  const int filled = total ? static_cast<int>(static_cast<double>(done) / total * width) : 0;
  std::string bar(static_cast<std::size_t>(width), ' ');
  std::fill_n(bar.begin(), std::clamp(filled, 0, width), '=');
  if (filled > 0 && filled < width) bar[filled - 1] = '>';
  return "[" + bar + "]";
}

std::string rate_and_left(const ProgressTracker& progress) {
  const auto rate = progress.rate();
  const auto left = progress.seconds_left();
  if (!rate || !left) return "rate --, time left --";
  return fmt::format("{:.0f}/s, {} left", *rate, format_duration(*left));
}

}  // namespace

// The floor of 40 columns keeps the size arithmetic for the status line positive.
Presenter::Presenter(std::ostream& out, PresenterStyle style, int width)
    : out_(out), style_(style), width_(std::max(width, 40)) {}

void Presenter::print(std::string_view line) {
  if (style_ == PresenterStyle::Quiet) return;
  if (status_shown_) out_ << "\r\033[K";
  out_ << line << '\n';
  status_shown_ = false;
  // Live output is flushed by the redraw that follows; Plain has none, so a reader of a pipe or
  // file would otherwise see lines late.
  if (style_ == PresenterStyle::Plain) out_.flush();
}

void Presenter::note(std::string_view text) { print(text); }

void Presenter::on_line(const ParsedLine& parsed, const RunModel& model, double at) {
  if (const auto* failure = std::get_if<FailureLine>(&parsed)) {
    print(fmt::format("Test {} subtest {} failed at {}:{}: {}", model.current_test_number(),
                      failure->subtest, printable_text(failure->file, shown_text_limit),
                      failure->line, printable_text(failure->message)));
  } else if (const auto* progress = std::get_if<ProgressLine>(&parsed)) {
    progress_.update(model.progress_test(), progress->value, at);
    if (style_ == PresenterStyle::Plain) plain_progress();
  } else if (const auto* summary = std::get_if<SummaryLine>(&parsed)) {
    progress_.test_closed(summary->test);
    // The model has just closed this test on the same summary line, so it is the last one in the
    // list.
    const TestRecord& test = model.tests().back();
    if (test.verdict() == Verdict::Passed) {
      print(fmt::format("Test {} passed: {} subtests", test.number, test.subtests));
    } else {
      // Shows the larger count when the two differ: 2 reported but 3 failure lines received gives
      // "3 failures", and the note below explains the mismatch.
      print(fmt::format("Test {} FAILED: {} subtests, {}", test.number, test.subtests,
                        counted(std::max<long long>(test.reported_failures,
                                                    static_cast<long long>(test.failures.size())),
                                "failure")));
    }
    if (!test.consistent()) {
      print(fmt::format("  note: the summary counts {} failures but {} failure lines arrived",
                        test.reported_failures, test.failures.size()));
    }
  } else if (std::holds_alternative<ClosingLine>(parsed)) {
    print("The program is shutting down.");
  }
  // Progress lines can come in quick succession, so they obey the redraw interval; other lines
  // update the status at once.
  redraw(model, at, !std::holds_alternative<ProgressLine>(parsed));
}

void Presenter::on_stray(std::string_view text, std::uint64_t length, bool unterminated) {
  if (stray_shown_ > max_stray_shown) return;
  // The counter stops one past the limit: the first line over it prints the notice, and later ones
  // return above.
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

void Presenter::end_live() {
  if (status_shown_) out_ << "\r\033[K";
  status_shown_ = false;
  out_.flush();
}

void Presenter::plain_progress() {
  // Widened to 64 bits because done * 10 can exceed 32. For 37 of 150 the tenth is 2, shown as
  // 20%; the next line comes at 45. A change of test number also prints, whatever the tenth.
  const int tenth = static_cast<int>(std::uint64_t{progress_.done()} * 10 / progress_.total());
  if (progress_.test() == plain_progress_test_ && tenth <= last_plain_tenth_) return;
  plain_progress_test_ = progress_.test();
  last_plain_tenth_ = tenth;
  print(fmt::format("Test {} random phase: {}/{} ({}%), {}", progress_.test(), progress_.done(),
                    progress_.total(), tenth * 10, rate_and_left(progress_)));
}

std::string Presenter::status_line(const RunModel& model, double at) const {
  const std::string clock = format_duration(at);
  const TestRecord* open = model.open_test();
  // The tracker may still hold figures of another test, so they are shown only while their own
  // test is open.
  if (progress_.active() && open && open->number == progress_.test()) {
    const unsigned percent = progress_.done() * 100ull / progress_.total();
    const std::string counts =
        fmt::format("{}/{} {}%, {}, {}, {}", progress_.done(), progress_.total(), percent,
                    rate_and_left(progress_),
                    counted(static_cast<long long>(open->failures.size()), "failure"), clock);
    const std::string head = fmt::format("Test {} ", progress_.test());
    // The bar takes what the terminal has left, within reason.
    const int room = width_ - 1 - static_cast<int>(head.size() + counts.size()) - 3;
    // One column stays free and 3 go to the brackets and the space: at width 80 with 7 + 40
    // characters of text, the bar gets 29.
    const int bar_width = std::clamp(room, 10, 30);
    return head + progress_bar(progress_.done(), progress_.total(), bar_width) + " " + counts;
  }
  if (model.closing_seen()) return fmt::format("Shutting down, {}", clock);
  if (!model.greeting_seen() && model.lines_received() == 0) {
    return fmt::format("Waiting for the program, {}", clock);
  }
  if (!open && !model.tests().empty()) {
    return fmt::format("After test {}, {}", model.tests().back().number, clock);
  }
  const long long failures = open ? static_cast<long long>(open->failures.size()) : 0;
  return fmt::format("Test {} running, {}, {}", model.current_test_number(),
                     counted(failures, "failure"), clock);
}

void Presenter::redraw(const RunModel& model, double at, bool force) {
  if (style_ != PresenterStyle::Live) return;
  if (!force && status_shown_ && at - last_redraw_ < redraw_interval) return;
  std::string line = status_line(model, at);
  // A line that wrapped could not be overwritten, since \r returns only to the start of the last
  // row. The minimum bar width can make this cut necessary.
  if (line.size() >= static_cast<std::size_t>(width_)) line.resize(width_ - 1);
  out_ << "\r" << line << "\033[K";
  out_.flush();
  status_shown_ = true;
  last_redraw_ = at;
}

}  // namespace tevclient

#include "tools/follow/stream_consumer.h"

namespace tevclient {

StreamConsumer::StreamConsumer(RunModel& model, Presenter* presenter, std::size_t max_line)
    : model_(model), presenter_(presenter), splitter_(max_line) {}

void StreamConsumer::take_line(const LineSplitter::Line& line, double at) {
  if (line.truncated) {
    // Far longer than anything the program prints: not one of its lines.
    model_.add_stray(line.text, line.length, false);
    if (presenter_) presenter_->on_stray(line.text, line.length, false);
    return;
  }
  std::string_view text = line.text;
  // Tolerate a line feed turned into CR LF on the way.
  if (text.ends_with('\r')) text.remove_suffix(1);
  const bool greeted_before = model_.greeting_seen();
  const ParsedLine parsed = model_.add_line(text, at);
  if (!greeted_before && model_.greeting_seen() && greeted_) greeted_();
  if (!presenter_) return;
  if (const auto* other = std::get_if<OtherLine>(&parsed)) {
    presenter_->on_stray(other->text, other->text.size(), false);
  } else {
    presenter_->on_line(parsed, model_, at);
  }
}

void StreamConsumer::feed(std::string_view bytes, double at) {
  splitter_.feed(bytes, [&](const LineSplitter::Line& line) { take_line(line, at); });
}

void StreamConsumer::finish() {
  if (const auto tail = splitter_.finish()) {
    // A line cut off by the end of the stream is never taken as report text, however it reads.
    model_.add_stray(tail->text, tail->length, true);
    if (presenter_) presenter_->on_stray(tail->text, tail->length, true);
  }
}

}  // namespace tevclient

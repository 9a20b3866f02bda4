// libFuzzer entry: the input is a console stream, cut into chunks at the positions that its
// first bytes choose. The parser's invariants are checked on every line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "tools/follow/presenter.h"
#include "tools/follow/stream_consumer.h"
#include "tools/run/line_parser.h"
#include "tools/run/printable_text.h"
#include "tools/run/run_model.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_line(std::string_view line) {
  const tevclient::ParsedLine parsed = tevclient::parse_line(line);
  if (!std::holds_alternative<tevclient::OtherLine>(parsed)) {
    check(tevclient::format_line(parsed) == line);
  }
  for (unsigned char c : tevclient::printable_text(line)) check(c >= 0x20 && c != 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Every line on its own.
  for (std::size_t begin = 0; begin <= input.size();) {
    std::size_t end = input.find('\n', begin);
    if (end == std::string_view::npos) end = input.size();
    check_line(input.substr(begin, end - begin));
    begin = end + 1;
  }
  // The whole input as a stream in chunks, through the model and a live presenter.
  tevclient::RunModel model;
  std::ostringstream shown;
  tevclient::Presenter presenter(shown, tevclient::PresenterStyle::Live);
  tevclient::StreamConsumer consumer(model, &presenter, 512);
  std::size_t at = 0;
  std::size_t step = size ? data[0] % 64 + 1 : 1;
  while (at < size) {
    consumer.feed(input.substr(at, step), static_cast<double>(at) / 1000);
    at += step;
    step = data[at % size] % 64 + 1;
  }
  consumer.finish();
  presenter.end_live();
  check(model.lines_received() <= size + 1);
  return 0;
}

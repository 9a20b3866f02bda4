// Takes the bytes of the console stream in: cuts them into lines, records them in the run model
// and shows them.
#pragma once

#include <functional>
#include <string_view>

#include "tools/follow/presenter.h"
#include "tools/run/line_splitter.h"
#include "tools/run/run_model.h"

namespace tevclient {

class StreamConsumer {
 public:
  StreamConsumer(RunModel& model, Presenter* presenter,
                 std::size_t max_line = LineSplitter::default_max_line);

  // Bytes received `at` seconds into the run.
  void feed(std::string_view bytes, double at);
  // The stream has ended; an unterminated last line is kept as a stray line.
  void finish();
  // Called once, when the greeting arrives, before the greeting is shown.
  void on_greeting(std::function<void()> greeted) { greeted_ = std::move(greeted); }

 private:
  void take_line(const LineSplitter::Line& line, double at);

  RunModel& model_;
  Presenter* presenter_;
  LineSplitter splitter_;
  std::function<void()> greeted_;
};

}  // namespace tevclient

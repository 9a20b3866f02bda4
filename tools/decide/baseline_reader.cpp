#include "tools/decide/baseline_reader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fmt/format.h>

#include "tools/run/input_file.h"
#include "tools/run/printable_text.h"

namespace tevclient {
namespace {

using Json = nlohmann::json;

// Walks a results file, keeping the JSON pointer of the value at hand for error messages.
// The failures of one test, read while the file was parsed, or the first one's mistake.
struct StreamedFailures {
  std::vector<Failure> failures;
  std::string error;
};

class BaselineFields {
 public:
  // `streamed`: the failures of each test, taken out of the document while it was parsed
  // (by test position), or nullptr when the document holds them.
  explicit BaselineFields(std::string& error,
                          std::vector<StreamedFailures>* streamed = nullptr)
      : error_(error), streamed_(streamed) {
    error_.clear();
  }

  bool read(const Json& results, Baseline& baseline) {
    if (!results.is_object()) return fail("", results, "an object");
    const Json* format = member(results, "", "format");
    if (!format) return false;
    if (!format->is_string() || format->get_ref<const std::string&>() != results_format_name) {
      error_ = "not a tevtest-client results file";
      return false;
    }
    // A later format may mean other things by the same members: read only those known. (A
    // file without the member is read as before.)
    if (results.contains("format_version")) {
      long long version = 0;
      if (!integer(results, "", "format_version", 1, 2, version)) {
        error_ += " (this client reads results files of format 1 and 2)";
        return false;
      }
    }
    if (!optional_text(results, "", "outcome", baseline.outcome) ||
        !read_gpu(results, baseline.gpu)) {
      return false;
    }
    if (results.contains("exit_status")) {
      long long status = 0;
      if (!integer(results, "", "exit_status", 0, 255, status)) return false;
      baseline.exit_status = static_cast<int>(status);
    }
    const Json* tests = list(results, "", "tests");
    if (!tests) return false;
    // No run keeps more: a file beyond them was not written by a client (and would cost every
    // comparison of it time for each test).
    if (tests->size() > KeepLimits{}.tests) {
      error_ = fmt::format("/tests holds {} tests, more than the {} a run keeps", tests->size(),
                           KeepLimits{}.tests);
      return false;
    }
    for (std::size_t i = 0; i < tests->size(); ++i) {
      BaselineTest test;
      if (!read_test((*tests)[i], fmt::format("/tests/{}", i), i, test)) return false;
      baseline.tests.push_back(std::move(test));
    }
    return true;
  }

  bool read_failure(const Json& json, const std::string& at, Failure& failure) {
    if (!json.is_object()) return fail(at, json, "an object");
    long long line = 0;
    if (!integer(json, at, "subtest", 0, LLONG_MAX, failure.subtest) ||
        (json.contains("line") && !integer(json, at, "line", 0, INT_MAX, line)) ||
        !optional_text(json, at, "file", failure.file) ||
        !optional_text(json, at, "message", failure.message)) {
      return false;
    }
    failure.line = static_cast<int>(line);
    return true;
  }

 private:
  bool read_test(const Json& json, const std::string& at, std::size_t position, BaselineTest& test) {
    if (!json.is_object()) return fail(at, json, "an object");
    long long number = 0;
    if (!integer(json, at, "number", 0, INT_MAX, number)) return false;
    test.number = static_cast<int>(number);
    const Json* failures = list(json, at, "failures");
    if (!failures) return false;
    if (streamed_ && position < streamed_->size()) {
      StreamedFailures& streamed = (*streamed_)[position];
      if (!streamed.error.empty()) {
        error_ = std::move(streamed.error);
        return false;
      }
      test.failures = std::move(streamed.failures);
    }
    // Taken out while parsing, they are there already; a document that holds them has them.
    failures_read_ += test.failures.size() + failures->size();
    if (failures_read_ > KeepLimits{}.failures) {
      error_ = fmt::format("{}/failures: the file holds more than the {} failures a run keeps", at,
                           KeepLimits{}.failures);
      return false;
    }
    for (std::size_t i = 0; i < failures->size(); ++i) {
      Failure failure;
      if (!read_failure((*failures)[i], fmt::format("{}/failures/{}", at, i), failure)) return false;
      test.failures.push_back(std::move(failure));
    }
    return read_test_facts(json, at, test);
  }

  // How far the test got, its verdict, diagnosis and kinds of failed checks: where the file
  // has them (a hand-written one need not).
  bool read_test_facts(const Json& json, const std::string& at, BaselineTest& test) {
    if (!optional_integer(json, at, "subtests", test.subtests) ||
        !optional_integer(json, at, "subtests_reached", test.reached) ||
        !optional_text(json, at, "verdict", test.verdict)) {
      return false;
    }
    if (const auto closed = json.find("closed"); closed != json.end()) {
      if (!closed->is_boolean()) return fail(at + "/closed", *closed, "true or false");
      test.closed = closed->get<bool>();
    }
    // A test cut off that does not say how far it got reached at least its failures.
    if (!test.closed && !json.contains("subtests_reached")) {
      test.reached = 0;
      for (const Failure& failure : test.failures) {
        test.reached = std::max(test.reached, failure.subtest);
      }
    }
    return read_diagnosis(json, at, test) && read_check_kinds(json, at, test);
  }

  bool read_diagnosis(const Json& json, const std::string& at, BaselineTest& test) {
    const Json* diagnosis = optional_object(json, at, "diagnosis");
    if (!diagnosis) return error_.empty();
    const std::string where = at + "/diagnosis";
    const Json* lines = list(*diagnosis, where, "lines");
    if (!lines) return false;
    for (std::size_t i = 0; i < lines->size(); ++i) {
      if (!(*lines)[i].is_string()) {
        return fail(fmt::format("{}/lines/{}", where, i), (*lines)[i], "a string");
      }
      test.diagnosis.push_back((*lines)[i].get<std::string>());
    }
    return true;
  }

  // The triage's "check" field: how many failures each kind of check had.
  bool read_check_kinds(const Json& json, const std::string& at, BaselineTest& test) {
    const Json* triage = optional_object(json, at, "triage");
    if (!triage) return error_.empty();
    const Json* fields = list(*triage, at + "/triage", "fields");
    if (!fields) return false;
    for (std::size_t i = 0; i < fields->size(); ++i) {
      const Json& field = (*fields)[i];
      const std::string where = fmt::format("{}/triage/fields/{}", at, i);
      if (!field.is_object()) return fail(where, field, "an object");
      std::string name;
      if (!optional_text(field, where, "field", name)) return false;
      if (name != "check") continue;
      const Json* values = list(field, where, "values");
      if (!values) return false;
      for (std::size_t v = 0; v < values->size(); ++v) {
        const std::string value_at = fmt::format("{}/values/{}", where, v);
        const Json& value = (*values)[v];
        if (!value.is_object()) return fail(value_at, value, "an object");
        std::pair<std::string, long long> kind;
        if (!optional_text(value, value_at, "value", kind.first) ||
            !integer(value, value_at, "count", 0, LLONG_MAX, kind.second)) {
          return false;
        }
        test.check_kinds.push_back(std::move(kind));
      }
    }
    return true;
  }

  // The GPU the program named, from /program/gpu/name when the file has it.
  bool read_gpu(const Json& results, std::string& gpu) {
    const Json* program = optional_object(results, "", "program");
    if (!program) return error_.empty();
    const Json* named = optional_object(*program, "/program", "gpu");
    if (!named) return error_.empty();
    return optional_text(*named, "/program/gpu", "name", gpu);
  }

  const Json* member(const Json& object, const std::string& at, const char* name) {
    const auto found = object.find(name);
    if (found != object.end()) return &*found;
    error_ = fmt::format("{}/{} is missing", at, name);
    return nullptr;
  }

  const Json* list(const Json& object, const std::string& at, const char* name) {
    const Json* value = member(object, at, name);
    if (value && !value->is_array()) {
      fail(at + "/" + name, *value, "a list");
      return nullptr;
    }
    return value;
  }

  // Integers only: 1.9, true, "1" and 1e300 are refused, not rounded or cast.
  bool integer(const Json& object, const std::string& at, const char* name, long long min,
               long long max, long long& out) {
    const Json* value = member(object, at, name);
    if (!value) return false;
    const std::string expected = fmt::format("an integer from {} to {}", min, max);
    if (value->is_number_unsigned()) {
      const auto number = value->get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(max) || static_cast<long long>(number) < min) {
        return fail(at + "/" + name, *value, expected);
      }
      out = static_cast<long long>(number);
      return true;
    }
    if (value->is_number_integer()) {
      const auto number = value->get<std::int64_t>();
      if (number < min || number > max) return fail(at + "/" + name, *value, expected);
      out = number;
      return true;
    }
    return fail(at + "/" + name, *value, expected);
  }

  // The member when it is an object; nullptr when it is missing or null, and also (with
  // `error_` set) when it is anything else.
  const Json* optional_object(const Json& object, const std::string& at, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return nullptr;
    if (!found->is_object()) {
      fail(at + "/" + name, *found, "an object or null");
      return nullptr;
    }
    return &*found;
  }

  bool optional_integer(const Json& object, const std::string& at, const char* name,
                        long long& out) {
    return !object.contains(name) || integer(object, at, name, 0, LLONG_MAX, out);
  }

  bool optional_text(const Json& object, const std::string& at, const char* name, std::string& out) {
    const auto found = object.find(name);
    if (found == object.end()) return true;
    if (!found->is_string()) return fail(at + "/" + name, *found, "a string");
    out = found->get<std::string>();
    return true;
  }

  bool fail(const std::string& at, const Json& value, std::string_view expected) {
    const std::string shown = value.is_structured()
                                  ? std::string(value.is_array() ? "a list" : "an object")
                                  : value.dump(-1, ' ', false, Json::error_handler_t::replace);
    error_ = fmt::format("{} is {}, not {}", at.empty() ? "the top level" : at,
                         printable_text(shown, 40), expected);
    return false;
  }

  std::string& error_;
  std::size_t failures_read_ = 0;
  std::vector<StreamedFailures>* streamed_;
};

// A results file nests a few levels deep; a far deeper text (a file of "[[[[...") would
// cost the parser memory for every level.
constexpr int max_json_depth = 100;

bool nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      if (c == '\\') ++at;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Entries kept in a list of the document, failures aside: a results file's longest such lists
// are its tests (at most 1,000) and a triage field's values (the differences: about 4,000).
constexpr std::size_t max_kept_in_a_list = 5000;

// Parses a results file into a document without the bulk that a baseline does not read: each
// failure of /tests/N/failures is read into `streamed` as soon as it is parsed and left out of
// the document, the failures of earlier attempts and other lists of failures are left out,
// and what the document keeps is counted against the limit.
class StreamingParse {
 public:
  StreamingParse(std::size_t text_bytes, std::vector<StreamedFailures>& streamed)
      : limit_(input_holding_limit(text_bytes)), text_bytes_(text_bytes), streamed_(streamed) {}

  // The parse stopped at the limit.
  struct Stop {};

  // `depth`: the containers around the event's value. Within a member left out the parser
  // tells only of starts and keys, so the frames follow the depth rather than the ends.
  bool take(int depth, Json::parse_event_t event, Json& parsed) {
    using Event = Json::parse_event_t;
    frames_.resize(static_cast<std::size_t>(std::max(depth, 0)));
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        frames_.push_back({event == Event::array_start, 0, {}});
        return true;
      case Event::key:
        if (frames_.empty()) return true;
        frames_.back().key = parsed.get<std::string>();
        // Members of the top level that no baseline reads (earlier attempts, stray lines, the
        // lists of a baseline comparison) are not built at all.
        if (frames_.size() == 1 && !read_at_top(frames_.back().key)) return false;
        // A test's "failures" given again replaces the earlier one, as in the document.
        if (frames_.size() == 3 && frames_[0].key == "tests" && frames_.back().key == "failures") {
          const std::size_t test = frames_[1].index;
          if (streamed_.size() <= test) streamed_.resize(test + 1);
          streamed_[test] = {};
        }
        return true;
      case Event::object_end:
      case Event::array_end: {
        const bool kept = ended(parsed);
        step();
        return kept;
      }
      case Event::value:
        count(parsed);
        step();
        return true;
    }
    return true;
  }

  std::string limit_text() const {
    if (!too_many_) return input_too_large(text_bytes_);
    std::string at;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      at += "/" + (frames_[i].array ? std::to_string(frames_[i].index) : frames_[i].key);
    }
    return fmt::format("holds a list of more than {} entries at {}, more than a results file has",
                       max_kept_in_a_list, at.empty() ? std::string("the top level") : at);
  }

 private:
  struct Frame {
    bool array = false;
    std::size_t index = 0;
    std::string key;
  };

  // The value just ended sits at an index of a list under the key "failures".
  bool in_failures_list() const {
    return frames_.size() >= 2 && frames_.back().array && frames_[frames_.size() - 2].key == "failures";
  }

  // The members of the top level that BaselineFields reads: keep this list with it.
  static bool read_at_top(const std::string& key) {
    for (const char* name : {"format", "format_version", "outcome", "exit_status", "program", "tests"}) {
      if (key == name) return true;
    }
    return false;
  }

  // Whether to keep the structured value that just ended in the document.
  bool ended(const Json& value) {
    if (!in_failures_list()) {
      // The parser looks through a list for what it left out after each value that ends in
      // it: a list holds few of them (a results file has at most 1,000 tests).
      if (!frames_.empty() && frames_.back().array && frames_.back().index >= max_kept_in_a_list) {
        too_many_ = true;
        throw Stop{};
      }
      count(value);
      return true;
    }
    // /tests/N/failures/M: read now; any other failures list is not read at all.
    if (frames_.size() != 4 || frames_[0].key != "tests" || !frames_[1].array) return false;
    const std::size_t test = frames_[1].index;
    const std::string at = fmt::format("/tests/{}/failures/{}", test, frames_[3].index);
    if (streamed_.size() <= test) streamed_.resize(test + 1);
    StreamedFailures& into = streamed_[test];
    Failure failure;
    std::string error;
    if (!BaselineFields(error).read_failure(value, at, failure)) {
      // Told when the test is read, in the order of its fields.
      if (into.error.empty()) into.error = std::move(error);
      return false;
    }
    held_ += static_cast<long long>(sizeof(Failure) + failure.file.size() + failure.message.size()) + 32;
    into.failures.push_back(std::move(failure));
    if (held_ > limit_) throw Stop{};
    return false;
  }

  // Within an entry of a failures list: left out of the document when the entry ends.
  bool within_failures() const {
    for (std::size_t i = 1; i < frames_.size(); ++i) {
      if (frames_[i].array && frames_[i - 1].key == "failures") return true;
    }
    return false;
  }

  // A value the document keeps: its node, and its text.
  void count(const Json& value) {
    if (within_failures()) return;
    held_ += 80;
    if (value.is_string()) held_ += static_cast<long long>(value.get_ref<const std::string&>().size());
    if (held_ > limit_) throw Stop{};
  }

  void step() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }

  long long limit_;
  std::size_t text_bytes_;
  std::vector<StreamedFailures>& streamed_;
  std::vector<Frame> frames_;
  long long held_ = 0;
  bool too_many_ = false;
};

// How reading the text as a baseline came out: the baseline, or why not, and whether the
// reason is the text as a whole ("is not valid JSON") or one of its fields.
struct BaselineRead {
  std::optional<Baseline> baseline;
  std::string error;
  bool whole = false;
};

BaselineRead read_baseline_text(std::string_view text) {
  BaselineRead read;
  if (nests_deeper_than(text, max_json_depth)) {
    read.error = fmt::format("nests deeper than {} levels", max_json_depth);
    read.whole = true;
    return read;
  }
  std::vector<StreamedFailures> streamed;
  StreamingParse parse(text.size(), streamed);
  Json json;
  try {
    json = Json::parse(
        text, [&](int depth, Json::parse_event_t event, Json& parsed) { return parse.take(depth, event, parsed); },
        false);
  } catch (const StreamingParse::Stop&) {
    read.whole = true;
    read.error = parse.limit_text();
    return read;
  }
  if (json.is_discarded()) {
    read.error = "is not valid JSON";
    read.whole = true;
    return read;
  }
  Baseline baseline;
  if (BaselineFields(read.error, &streamed).read(json, baseline)) read.baseline = std::move(baseline);
  return read;
}

}  // namespace

std::optional<Baseline> baseline_from_json(const nlohmann::json& results, std::string& error) {
  Baseline baseline;
  if (!BaselineFields(error).read(results, baseline)) return std::nullopt;
  return baseline;
}

std::optional<Baseline> baseline_from_text(std::string_view text, std::string& error) {
  BaselineRead read = read_baseline_text(text);
  error = std::move(read.error);
  return std::move(read.baseline);
}

std::optional<Baseline> read_json_baseline(const std::string& path, std::string& error) {
  const auto text = read_input_file(path, error);
  if (!text) return std::nullopt;
  const std::string name = printable_text(path, 300);
  BaselineRead read = read_baseline_text(*text);
  if (!read.baseline) error = name + (read.whole ? " " : ": ") + read.error;
  return std::move(read.baseline);
}

}  // namespace tevclient

#include "tools/decide/baseline_reader.h"

#include <climits>
#include <cstdint>
#include <fmt/format.h>

#include "tools/run/input_file.h"
#include "tools/run/printable_text.h"

namespace tevclient {
namespace {

using Json = nlohmann::json;

// Walks a results file, keeping the JSON pointer of the value at hand for error messages.
class BaselineFields {
 public:
  explicit BaselineFields(std::string& error) : error_(error) {}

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
    const Json* tests = list(results, "", "tests");
    if (!tests) return false;
    for (std::size_t i = 0; i < tests->size(); ++i) {
      BaselineTest test;
      if (!read_test((*tests)[i], fmt::format("/tests/{}", i), test)) return false;
      baseline.tests.push_back(std::move(test));
    }
    return true;
  }

 private:
  bool read_test(const Json& json, const std::string& at, BaselineTest& test) {
    if (!json.is_object()) return fail(at, json, "an object");
    long long number = 0;
    if (!integer(json, at, "number", 0, INT_MAX, number)) return false;
    test.number = static_cast<int>(number);
    const Json* failures = list(json, at, "failures");
    if (!failures) return false;
    for (std::size_t i = 0; i < failures->size(); ++i) {
      Failure failure;
      if (!read_failure((*failures)[i], fmt::format("{}/failures/{}", at, i), failure)) return false;
      test.failures.push_back(std::move(failure));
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

// The text as JSON; on failure `problem` says why ("is not valid JSON").
std::optional<Json> parsed_json(std::string_view text, std::string& problem) {
  if (nests_deeper_than(text, max_json_depth)) {
    problem = fmt::format("nests deeper than {} levels", max_json_depth);
    return std::nullopt;
  }
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded()) {
    problem = "is not valid JSON";
    return std::nullopt;
  }
  return json;
}

}  // namespace

std::optional<Baseline> baseline_from_json(const nlohmann::json& results, std::string& error) {
  Baseline baseline;
  if (!BaselineFields(error).read(results, baseline)) return std::nullopt;
  return baseline;
}

std::optional<Baseline> baseline_from_text(std::string_view text, std::string& error) {
  const auto results = parsed_json(text, error);
  if (!results) return std::nullopt;
  return baseline_from_json(*results, error);
}

std::optional<Baseline> read_json_baseline(const std::string& path, std::string& error) {
  const auto text = read_input_file(path, error);
  if (!text) return std::nullopt;
  const std::string name = printable_text(path, 300);
  const auto results = parsed_json(*text, error);
  if (!results) {
    error = fmt::format("{} {}", name, error);
    return std::nullopt;
  }
  auto baseline = baseline_from_json(*results, error);
  if (!baseline) error = fmt::format("{}: {}", name, error);
  return baseline;
}

}  // namespace tevclient

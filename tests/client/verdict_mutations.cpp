#include "verdict_mutations.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fmt/format.h>
#include <string_view>

#include "tools/decide/classification.h"
#include "tools/follow/attempt.h"
#include "tools/follow/stream_consumer.h"
#include "tools/run/exit_status.h"
#include "tools/run/run_model.h"

namespace tevclient::verdict_mutations {
namespace {

// --- The strict reader ------------------------------------------------------------------
// Written from what the program sends: "Hello world!"; the combiner test's progress lines
// "progress: %x" for iterations 0, 256, ... of its random phase (61440 iterations, ended early
// by the Home button); "Test 1 passed (%lld subtests)" with its 2047 sweep checks, the random
// iterations performed and 2 compare checks; "Test 2 passed (65 subtests)"; "Shutting down...".

// A number exactly as printf writes it in `base`: digits only, no leading zero.
bool read_number(std::string_view text, int base, long long& value) {
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return false;
  value = 0;
  for (char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    if (digit >= base) return false;
    value = value * base + digit;
  }
  return true;
}

bool read_between(std::string_view line, std::string_view before, std::string_view after,
                  int base, long long& value) {
  if (line.size() < before.size() + after.size() || !line.starts_with(before) ||
      !line.ends_with(after)) {
    return false;
  }
  line.remove_prefix(before.size());
  line.remove_suffix(after.size());
  return read_number(line, base, value);
}

// The lines of `text`. A line feed turned into CR LF on the way (a console bridge may do
// that) still ends one line: the client takes both.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// --- Transcripts and edits ----------------------------------------------------------------

std::string whole_run(long long home_at, const std::vector<std::string>& test1_failures,
                      const std::vector<std::string>& test2_failures) {
  const long long iterations = home_at < 0 ? 61440 : home_at + 1;
  std::string text = "Hello world!\n";
  for (const auto& line : test1_failures) text += line + "\n";
  for (long long i = 0; i < iterations; i += 256) text += fmt::format("progress: {:x}\n", i);
  const long long subtests = 2047 + iterations + 2;
  const auto summary = [](int test, long long count, std::size_t failures) {
    if (failures == 0) return fmt::format("Test {} passed ({} subtests)\n", test, count);
    return fmt::format("Test {} failed ({} subtests, {} failures)\n", test, count, failures);
  };
  text += summary(1, subtests, test1_failures.size());
  for (const auto& line : test2_failures) text += line + "\n";
  text += summary(2, 65, test2_failures.size());
  return text + "Shutting down...\n";
}

// Lines that the program sends, for insertions and replacements.
const char* const program_lines[] = {
    "Hello world!",
    "Shutting down...",
    "progress: 0",
    "progress: ef00",
    "Test 1 passed (63489 subtests)",
    "Test 2 passed (65 subtests)",
    "Test 1 failed (63489 subtests, 0 failures)",
    "Test 2 failed (65 subtests, 1 failures)",
    "Test 3 passed (1 subtests)",
    "Subtest 5 failed in gxtest/tev.cpp on line 120: Got 5, expected 6",
    "Subtest 65 failed in gxtest/konst.cpp on line 80: TevColorArg::Half test failed; actual 127",
};

// Reads the edits out of the fuzzer's bytes.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  std::size_t index(std::size_t count) {
    const std::size_t value = static_cast<std::size_t>(next()) << 8 | next();
    return count == 0 ? 0 : value % count;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A number of the line (the first or a later one) changed to a nearby or an odd value.
void alter_number(std::string& line, Bytes& bytes) {
  std::vector<std::pair<std::size_t, std::size_t>> numbers;  // position, length
  for (std::size_t i = 0; i < line.size();) {
    if (!std::isxdigit(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
    numbers.push_back({i, end - i});
    i = end;
  }
  if (numbers.empty()) return;
  const auto [at, length] = numbers[bytes.index(numbers.size())];
  long long value = 0;
  std::from_chars(line.data() + at, line.data() + at + length, value);
  const long long deltas[] = {-1, 1, -256, 256, 0};
  std::string replacement;
  switch (bytes.next() % 6) {
    case 0: case 1: case 2: case 3:
      replacement = std::to_string(std::max(0LL, value + deltas[bytes.next() % 5]));
      break;
    case 4: replacement = "0" + line.substr(at, length); break;
    default: replacement = std::to_string(bytes.next()); break;
  }
  line.replace(at, length, replacement);
}

void alter_word(std::string& line, Bytes& bytes) {
  const std::pair<const char*, const char*> swaps[] = {
      {"passed (", "failed ("}, {"failed (", "passed ("}, {" subtests)", " subtests, 0 failures)"},
      {", 0 failures)", ")"},   {"Test", "test"},         {"subtests", "subtest"},
      {"Hello", "Hallo"},       {"...", ".."},            {"progress", "Progress"},
  };
  const auto& [from, to] = swaps[bytes.next() % std::size(swaps)];
  if (const std::size_t at = line.find(from); at != std::string::npos) {
    line.replace(at, std::string_view(from).size(), to);
  }
}

void alter_character(std::string& line, Bytes& bytes) {
  const char odd[] = {' ', '\r', '\0', 'x', '\t', '\x7f'};
  const char c = odd[bytes.next() % std::size(odd)];
  if (line.empty() || bytes.next() % 3 == 0) {
    line.push_back(c);
  } else {
    line[bytes.index(line.size())] = c;
  }
}

void edit(std::vector<std::string>& lines, Bytes& bytes) {
  const std::uint8_t kind = bytes.next() % 8;
  if (lines.empty() && kind != 5) return;
  const std::size_t at = bytes.index(lines.size());
  switch (kind) {
    case 0: lines.erase(lines.begin() + static_cast<long>(at)); break;
    case 1: lines.insert(lines.begin() + static_cast<long>(at), lines[at]); break;
    case 2: std::swap(lines[at], lines[bytes.index(lines.size())]); break;
    case 3: {  // move a line elsewhere
      std::string line = lines[at];
      lines.erase(lines.begin() + static_cast<long>(at));
      lines.insert(lines.begin() + static_cast<long>(bytes.index(lines.size() + 1)), line);
      break;
    }
    case 4: alter_number(lines[at], bytes); break;
    case 5:
      lines.insert(lines.begin() + static_cast<long>(bytes.index(lines.size() + 1)),
                   program_lines[bytes.next() % std::size(program_lines)]);
      break;
    case 6: alter_word(lines[at], bytes); break;
    default: alter_character(lines[at], bytes); break;
  }
}

}  // namespace

std::vector<std::string> base_transcripts() {
  const std::string sweep = "Subtest 7 failed in gxtest/tev.cpp on line 120: Got -1018, expected -1017";
  const std::string konst = "Subtest 37 failed in gxtest/konst.cpp on line 80: konst test failed; actual 95, expected 96";
  return {
      whole_run(-1, {}, {}),       // every check passed
      whole_run(61439, {}, {}),    // Home in the last iteration: the same counts
      whole_run(300, {}, {}),      // Home during iteration 300
      whole_run(0, {}, {}),        // Home during the first iteration
      whole_run(255, {}, {}),      // Home just before the second progress line
      whole_run(-1, {sweep}, {}),  // failing runs
      whole_run(-1, {}, {konst}),
      whole_run(511, {sweep}, {konst}),
  };
}

std::string mutated_transcript(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  const std::vector<std::string> bases = base_transcripts();
  const std::string& base = bases[bytes.next() % bases.size()];
  std::vector<std::string> lines;
  for (std::string_view line : lines_of(base)) lines.emplace_back(line);
  const std::uint8_t flags = bytes.next();
  for (int edits = 0; edits < 8 && !bytes.empty(); ++edits) edit(lines, bytes);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  if ((flags & 7) == 7 && !text.empty()) text.pop_back();  // the last line left unterminated
  return text;
}

bool strict_reader_passes(const std::string& transcript) {
  if (transcript.empty() || transcript.back() != '\n') return false;
  const std::vector<std::string_view> lines = lines_of(transcript);
  std::size_t at = 0;
  if (lines.size() < 5 || lines[at++] != "Hello world!") return false;
  // The random phase: progress lines from 0 in steps of 256, at most 240 of them.
  long long announced = -1;
  for (long long value = 0; at < lines.size() && read_between(lines[at], "progress: ", "", 16, value);
       ++at) {
    if (value != announced + 256 && !(announced < 0 && value == 0)) return false;
    if (value >= 61440) return false;
    announced = value;
  }
  if (announced < 0) return false;
  long long subtests = 0;
  if (at >= lines.size() || !read_between(lines[at++], "Test 1 passed (", " subtests)", 10, subtests)) {
    return false;
  }
  // Home pressed in iteration k (announced <= k < announced + 256, k < 61440): k + 1 random
  // checks between the sweep's 2047 and the 2 compare checks.
  const long long fewest = 2047 + announced + 1 + 2;
  const long long most = 2047 + std::min(announced + 256, 61440LL) + 2;
  if (subtests < fewest || subtests > most) return false;
  return at + 2 == lines.size() && lines[at] == "Test 2 passed (65 subtests)" &&
         lines[at + 1] == "Shutting down...";
}

bool client_passes(const std::string& transcript, std::size_t piece) {
  RunModel model;
  StreamConsumer consumer(model, nullptr);
  for (std::size_t at = 0; at < transcript.size(); at += piece) {
    consumer.feed(std::string_view(transcript).substr(at, piece), 0);
  }
  consumer.finish();
  AttemptFacts facts;
  facts.connect = ConnectEnd::Connected;
  facts.address = "127.0.0.1:16784";
  facts.stream = StreamResult{StreamEnd::Closed, model.complete(), model.greeting_seen(),
                              transcript.size(), ""};
  AttemptVerdict verdict = judge_attempt(facts, model, {60, 0, ""});
  verdict.end.checks_failed = classify({&model}, nullptr, nullptr).unexpected_total() > 0;
  return decide_exit_status(verdict.end) == ExitStatus::Passed;
}

}  // namespace tevclient::verdict_mutations

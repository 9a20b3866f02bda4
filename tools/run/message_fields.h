// Reads the settings and values out of the program's failure messages, for the triage, the
// diagnosis, the page's failures and its plots. A run's failures are read once, after the
// run (`FailureFields`), and every reader takes the fields from there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/run/run_model.h"

namespace tevclient {

struct Setting {
  std::string_view field, value;
};

class MessageFields;

// A message's settings in a fixed order, e.g. {"op", "Subtract"}, then "difference" (measured
// minus expected, "+4", "-1") when both values are known. It holds the difference's text, so
// it is used where it is made and never copied.
class SettingList {
 public:
  explicit SettingList(const MessageFields& fields);
  SettingList(const SettingList&) = delete;
  SettingList& operator=(const SettingList&) = delete;

  const Setting* begin() const { return items_.data(); }
  const Setting* end() const { return items_.data() + count_; }

 private:
  std::array<Setting, 5> items_{};
  std::size_t count_ = 0;
  std::array<char, 24> difference_{};
};

class MessageFields {
 public:
  // Which check: "random" (the combiner test's random phase), "sweep", "compare", "konst",
  // "half", or "other" for a message of no known shape.
  std::string_view check() const;
  // The settings; the values are views into the message read (or static text).
  SettingList settings() const { return SettingList(*this); }
  std::optional<long long> expected() const { return number(expected_slot); }
  std::optional<long long> measured() const { return number(measured_slot); }
  // The random phase's inputs.
  std::optional<long long> a() const { return number(a_slot); }
  std::optional<long long> b() const { return number(b_slot); }
  std::optional<long long> c() const { return number(c_slot); }
  std::optional<long long> d() const { return number(d_slot); }

 private:
  friend MessageFields read_message_fields(long long subtest, std::string_view message);
  friend class SettingList;
  enum Slot { expected_slot, measured_slot, a_slot, b_slot, c_slot, d_slot };

  std::optional<long long> number(Slot slot) const {
    if (!(present_ & (1u << slot))) return std::nullopt;
    return numbers_[slot];
  }
  void set(Slot slot, std::optional<long long> value);

  // Kept small: a run may have some 64,000 failures, each read once and kept.
  std::uint8_t check_ = 0;  // an index into the names of the checks
  std::uint8_t present_ = 0;
  std::uint8_t value_count_ = 0;
  std::array<long long, 6> numbers_{};
  std::array<std::string_view, 4> values_{};
};

// The fields of the message of failed subtest `subtest`, its settings' values viewing
// `message`. The konst test's messages do not name their selector; it follows from the
// subtest number (1-32 colour, 33-64 alpha).
MessageFields read_message_fields(long long subtest, std::string_view message);

// The fields of every failure of a run, read once when the run is over.
class FailureFields {
 public:
  // Reads every failure of `test` (kept until it is gone; its failures must not move).
  void read_test(const TestRecord& test);
  // Reads one failure kept elsewhere, such as an earlier attempt's.
  void read_failure(const Failure& failure);
  // The fields of a failure read here; those of no known shape for any other.
  const MessageFields& of(const Failure& failure) const;

 private:
  struct TestFields {
    const Failure* first = nullptr;
    std::vector<MessageFields> fields;  // one per failure, in order
  };
  std::vector<TestFields> tests_;
  std::unordered_map<const Failure*, MessageFields> others_;
};

// Matches `text` against a format with {} fields as the program writes its messages; each
// field takes the text up to the next literal part. Returns the fields, or nothing.
std::optional<std::vector<std::string_view>> match_format(std::string_view format,
                                                          std::string_view text);

// The name of konst selector value 0..31 ("V1", "V7_8", ..., "K3_A", "8" for those without
// a name).
std::string konst_selector_name(int value);

}  // namespace tevclient

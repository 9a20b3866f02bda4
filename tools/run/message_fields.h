// Reads the settings and values out of the program's failure messages, for triage and plots.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tevclient {

struct MessageFields {
  // Which check: "random" (the combiner test's random phase), "sweep", "compare", "konst",
  // "half", or "other" for a message of no known shape.
  std::string check = "other";
  // Settings that many failures may share, in a fixed order, e.g. {"op", "Subtract"}.
  std::vector<std::pair<std::string, std::string>> settings;
  std::optional<long long> expected, measured;
  std::optional<long long> a, b, c, d;  // the random phase's inputs
};

// The fields of the message of failed subtest `subtest`. The konst test's messages do not
// name their selector; it follows from the subtest number (1-32 colour, 33-64 alpha).
MessageFields read_message_fields(long long subtest, std::string_view message);

// Matches `text` against a format with {} fields as the program writes its messages; each
// field takes the text up to the next literal part. Returns the fields, or nothing.
std::optional<std::vector<std::string_view>> match_format(std::string_view format,
                                                          std::string_view text);

// The name of konst selector value 0..31 ("V1", "V7_8", ..., "K3_A", "8" for those without
// a name).
std::string konst_selector_name(int value);

}  // namespace tevclient

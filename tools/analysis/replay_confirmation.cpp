/*
 * Turns a diagnosis into runs of tevtest-replay and their outcome into one line of text.
 * named_switches() merges the alternatives of the tests into candidate sets of fault switches;
 * confirm_by_replay() then spawns one replay per candidate through replay_with(), and
 * read_replay_result() judges the exit status and the printed lines. Reasons for not replaying
 * travel back through `why` or a result whose line starts with "no replay". A stop request is
 * asked for before and during the replays and ends the whole sequence.
 */
#include "tools/analysis/replay_confirmation.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "tools/analysis/diagnosis/mistakes.h"
#include "tools/follow/spawned_program.h"

namespace tevclient {
namespace {

// The limit is counted in the waits of replay_with(), 0.05 s a round and so about 2400 rounds, not
// read from a clock.
constexpr double replay_seconds = 120;

// The first line of `output` that starts with `prefix` and goes on as `rest` allows, or empty.
std::string line_starting(const std::string& output, std::string_view prefix,
                          bool (*rest)(char) = nullptr) {
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t end = output.find('\n', at);
    const std::string_view line(output.data() + at,
                                (end == std::string::npos ? output.size() : end) - at);
    // With `rest` given, a line that ends right after the prefix does not match, as there is no
    // character to test.
    if (line.starts_with(prefix) &&
        (rest == nullptr || (line.size() > prefix.size() && rest(line[prefix.size()])))) {
      return std::string(line);
    }
    // The last line may lack a newline; it has been tested by now, so the search ends here.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

// "copy 4097 (test 1, ...)" from "divergence: copy 4097 (test 1, ...) differs in ...".
std::string first_difference(const std::string& output) {
  // An empty result tells read_replay_result() that no divergence was printed. The 12 below is the
  // length of "divergence: ".
  std::string line = line_starting(output, "divergence: ");
  if (line.empty()) return {};
  line = line.substr(12);
  const std::size_t differs = line.find(" differs");
  return differs == std::string::npos ? line : line.substr(0, differs);
}

// "127,043" for "127043".
std::string grouped(const std::string& digits) {
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: "127043" gets one at i = 3,
    // with 3 digits left. Testing i > 0 keeps it from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// The copies replayed, from "replayed N stream bytes, C copies, ..." (not "replayed into:").
std::string copies_replayed(const std::string& output) {
  // The count sits between the first ", " and " copies". A line of another shape gives "?", which
  // changes the wording alone, since confirmation rests on the exit status.
  const std::string line =
      line_starting(output, "replayed ", [](char c) { return c >= '0' && c <= '9'; });
  const std::size_t comma = line.find(", ");
  const std::size_t copies = line.find(" copies");
  if (comma == std::string::npos || copies == std::string::npos || copies < comma) return "?";
  const std::string count = line.substr(comma + 2, copies - comma - 2);
  if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) return "?";
  return grouped(count);
}

// stat() follows symbolic links, so a link to a regular file counts, while a directory does not.
bool is_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The alternatives of a test that are mistakes of the table alone (and, when failures were set
// aside on a constant reading, that give that reading too), or why there are none.
std::vector<diagnosis::MistakeSet> plain_alternatives(const diagnosis::TestDiagnosis& test,
                                                      std::string& why) {
  std::vector<diagnosis::MistakeSet> sets;
  if (!test.explained || test.partial || test.unexplained > 0) {
    why = fmt::format("test {}'s failures are not all explained by named mistakes", test.test);
    return sets;
  }
  const diagnosis::Explanation& explained = *test.explained;
  for (std::size_t i = 0; i < explained.mistakes.size(); ++i) {
    // `mistakes` and `deviations` run in parallel by index; an alternative beyond the end of
    // `deviations` counts as having none.
    if (i < explained.deviations.size() && !explained.deviations[i].empty()) continue;
    // With nothing set aside the alternative stands on its own. Otherwise the very same set must
    // also appear, without a deviation, among those that give the constant reading; if the
    // failures are explained by A or B and the reading by B alone, just B is kept.
    bool gives_the_reading = test.set_aside == 0;
    if (const auto& constant = test.consistent_with_constant; constant && !gives_the_reading) {
      for (std::size_t k = 0; k < constant->mistakes.size(); ++k) {
        const bool plain = k >= constant->deviations.size() || constant->deviations[k].empty();
        gives_the_reading = gives_the_reading || (plain && constant->mistakes[k] == explained.mistakes[i]);
      }
    }
    if (gives_the_reading) sets.push_back(explained.mistakes[i]);
  }
  if (sets.empty()) {
    why = fmt::format("test {}'s explanation holds a deviation or leaves failures to a constant "
                      "reading, which no fault switch makes",
                      test.test);
  }
  return sets;
}

// Names and switches both follow the table's order, so they line up one to one.
NamedSwitches switches_of(diagnosis::MistakeSet all) {
  NamedSwitches named;
  named.names = diagnosis::mistakes_name(all);
  for (const diagnosis::MistakeInfo& info : diagnosis::known_mistakes()) {
    if (diagnosis::has(all, info.mistake)) named.faults.emplace_back(info.fault);
  }
  return named;
}

}  // namespace

std::vector<NamedSwitches> named_switches(const std::vector<diagnosis::TestDiagnosis>& run,
                                          std::string& why) {
  constexpr std::size_t most = 9;
  // The empty set is the neutral start: or-ing it with the first test's sets leaves them
  // unchanged. It also means that a run without diagnoses ends with no choices.
  std::vector<diagnosis::MistakeSet> combined = {0};
  for (const diagnosis::TestDiagnosis& test : run) {
    const std::vector<diagnosis::MistakeSet> sets = plain_alternatives(test, why);
    // One test without a usable alternative gives up the whole run, because the replay compares
    // the whole recording and not single tests.
    if (sets.empty()) return {};
    std::vector<diagnosis::MistakeSet> next;
    for (const diagnosis::MistakeSet before : combined) {
      for (const diagnosis::MistakeSet set : sets) {
        // Builds the cross product of choices, cut at nine: tests with 2, 3 and 2 alternatives
        // would give 12, of which the first 9 are kept. The earlier choice varies slowest, so
        // combinations built on the first alternatives survive the cut.
        if (next.size() < most) next.push_back(before | set);
      }
    }
    combined = std::move(next);
  }
  std::vector<NamedSwitches> all;
  for (const diagnosis::MistakeSet set : combined) {
    // A set of no mistakes would replay without a fault switch and so confirm nothing that was
    // named.
    if (set != 0) all.push_back(switches_of(set));
  }
  if (all.empty()) why = "no mistake was named";
  return all;
}

ReplayConfirmation read_replay_result(const NamedSwitches& named, const std::string& output,
                                      int exit_code) {
  ReplayConfirmation result;
  result.faults = named.faults;
  // Status 0 confirms; status 1 counts as a difference only together with a "divergence: " line.
  // Anything else, status 1 without that line included, is reported as no replay, with the
  // "result: " line if one was printed.
  if (exit_code == 0) {
    result.confirmed = true;
    result.line = fmt::format("confirmed: the reference GPU with {} gives this GPU's output on "
                              "every copy ({})",
                              named.names, copies_replayed(output));
  } else if (const std::string where = first_difference(output); exit_code == 1 && !where.empty()) {
    result.line = "not confirmed: first difference at " + where;
  } else {
    const std::string said = line_starting(output, "result: ");
    result.line = fmt::format("no replay: tevtest-replay ended with status {}{}", exit_code,
                              said.empty() ? "" : " (" + said + ")");
  }
  return result;
}

namespace {

ReplayConfirmation cut_short(const std::string& why) {
  ReplayConfirmation none;
  // This flag makes confirm_by_replay() return at once instead of going on to the next choice.
  none.cut_short = true;
  none.line = "no replay: " + why;
  return none;
}

// One replay with `named` switched on, stopped when `stop` gives a reason.
ReplayConfirmation replay_with(const NamedSwitches& named, const std::string& capture,
                               const std::string& replay, const std::string& module,
                               const ReplayStop& stop) {
  ReplayConfirmation none;
  std::string faults;
  // The switches are joined by commas without spaces, as in "half_is_127,clamp_ignored".
  for (const std::string& fault : named.faults) faults += (faults.empty() ? "" : ",") + fault;
  std::string error;
  auto program = SpawnedProgram::start(replay, {capture, "--gpu", module},
                                       {"TEVTEST_GPU_FAULTS=" + faults}, error);
  if (!program) {
    none.line = "no replay: " + error;
    return none;
  }
  std::string output;
  // Output is read in every round as well as after the end, since a program blocks once a pipe
  // that nobody empties is full.
  for (double waited = 0; program->running() && waited < replay_seconds; waited += 0.05) {
    if (const std::string why = stop(); !why.empty()) {
      program->stop();
      return cut_short(why);
    }
    output += program->read_output();
    program->wait_for(0.05);
  }
  // Still running after the loop means that the time ran out.
  if (program->running()) {
    program->stop();
    none.line = fmt::format("no replay: tevtest-replay took longer than {} s", replay_seconds);
    return none;
  }
  // A Ctrl-C reaches tevtest-replay too, which may end before the client has seen it.
  if (const std::string why = stop(); !why.empty()) return cut_short(why);
  // The program may have printed its last lines after the previous read, so reading goes on until
  // nothing comes back.
  for (std::string more; !(more = program->read_output()).empty();) output += more;
  // A program that left no exit status is passed on as -1, which ends in the "no replay" wording.
  return read_replay_result(named, output, program->exit_code().value_or(-1));
}

}  // namespace

ReplayConfirmation confirm_by_replay(const std::vector<diagnosis::TestDiagnosis>& run,
                                     const std::string& capture, const std::string& replay,
                                     const std::string& module, const ReplayStop& stop) {
  ReplayConfirmation none;
  std::string why;
  const std::vector<NamedSwitches> choices = named_switches(run, why);
  // Cheaper reasons come first: nothing is spawned unless there are switches to try and both files
  // exist.
  if (choices.empty()) {
    none.line = "no replay: " + why;
    return none;
  }
  if (!is_file(replay) || !is_file(module)) {
    none.line = fmt::format("no replay: {} or {} is missing", replay, module);
    return none;
  }
  // Alternatives the checks could not tell apart: each is replayed, since every channel of
  // every copy may tell them apart where the checks could not. The first confirmed is named,
  // and so are the others that every copy confirms as well.
  std::optional<ReplayConfirmation> first, confirmed;
  std::string also;
  for (const NamedSwitches& named : choices) {
    if (const std::string reason = stop(); !reason.empty()) return cut_short(reason);
    ReplayConfirmation result = replay_with(named, capture, replay, module, stop);
    // A stopped replay replaces whatever earlier choices gave, a confirmation included.
    if (result.cut_short) return result;
    if (result.confirmed && confirmed) {
      also += (also.empty() ? "" : " and ") + named.names;
    } else if (result.confirmed) {
      confirmed = std::move(result);
    } else if (!first) {
      first = std::move(result);
    }
  }
  // `first` is set here: there was at least one choice, and a result that was neither cut short
  // nor confirmed has been stored. It may itself be a "no replay" line.
  if (!confirmed) return *first;
  if (!also.empty()) {
    confirmed->line += fmt::format("; so does the one with {} (no copy tells them apart)", also);
  }
  return *confirmed;
}

}  // namespace tevclient

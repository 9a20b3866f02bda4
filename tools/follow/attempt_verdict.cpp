// What an attempt comes to, worked out from what its phases found.
#include <fmt/format.h>

#include "tools/follow/attempt.h"
#include "tools/run/progress.h"
#include "tools/run/run_position.h"
#include "tools/run/whole_run.h"

namespace tevclient {
namespace {

// A stream without a greeting or a single byte has no position to describe, so it gets a likely
// cause instead.
std::string where_it_stopped(const StreamResult& stream, const RunModel& model) {
  if (!stream.greeted && stream.bytes == 0) {
    return "nothing was received: the program there accepted nothing, or is serving another "
           "client";
  }
  return stream_position(model);
}

// Sets the flags, the words and the chance of a retry from the way the stream ended. A stream that
// closed complete leaves outcome empty, so that judge_attempt can name a program failure there or
// leave the decision to the checks.
void judge_stream(const StreamResult& stream, const RunModel& model, const VerdictContext& context,
                  AttemptVerdict& verdict) {
  const std::string position = where_it_stopped(stream, model);
  switch (stream.end) {
    case StreamEnd::InactivityTimeout:
      verdict.end.inactivity_timeout = true;
      verdict.outcome = fmt::format("inactivity timeout: nothing arrived for {}; {}",
                                    format_duration(context.inactivity_timeout), position);
      verdict.retryable = true;
      break;
    // Not retryable: the limit covers all attempts together, so no time is left for another.
    case StreamEnd::OverallTimeout:
      verdict.end.overall_timeout = true;
      verdict.outcome =
          fmt::format("overall timeout after {}; {}", format_duration(context.overall_timeout), position);
      break;
    case StreamEnd::Interrupted:
      // An interrupt has no flag of its own. stream_complete, copied after the switch, is false
      // here and leads decide_exit_status to Incomplete.
      verdict.outcome = "incomplete: interrupted; " + position;
      break;
    case StreamEnd::OutputClosed:
      verdict.outcome = "incomplete: the client's output was closed; " + position;
      verdict.output_closed = true;
      break;
    case StreamEnd::Closed:
      if (!stream.complete) {
        // The detail, such as "Connection reset by peer", goes in brackets after the reason, and
        // the brackets are left out when it is empty.
        verdict.outcome =
            fmt::format("incomplete: {}{}; {}", incomplete_reason(model),
                        stream.detail.empty() ? "" : " (" + stream.detail + ")", position);
        verdict.retryable = true;
      }
      break;
  }
  verdict.end.stream_complete = stream.complete;
  if (stream.end == StreamEnd::Closed && stream.complete) {
    verdict.damage = whole_run_damage(model).value_or("");
    verdict.end.stream_damaged = !verdict.damage.empty();
  }
}

void judge_connection(const AttemptFacts& facts, const VerdictContext& context,
                      AttemptVerdict& verdict) {
  switch (facts.connect) {
    case ConnectEnd::Connected:
      break;
    case ConnectEnd::ProgramNotStarted:
      verdict.end.program_not_started = true;
      verdict.outcome = "program failed: " + facts.connect_error;
      break;
    case ConnectEnd::ProgramEnded:
      // The program did start, but sharing this flag puts its early end ahead of the other
      // conditions in decide_exit_status and keeps judge_attempt from reporting the same end again
      // as program_failed.
      verdict.end.program_not_started = true;
      verdict.outcome = fmt::format("program failed: {} {} before accepting a connection",
                                    context.spawned, facts.program ? facts.program->status : "ended");
      verdict.retryable = true;
      break;
    case ConnectEnd::Interrupted:
      verdict.outcome = "incomplete: interrupted while connecting";
      break;
    case ConnectEnd::OutputClosed:
      verdict.outcome = "incomplete: the client's output was closed";
      verdict.output_closed = true;
      break;
    case ConnectEnd::OverallTimeout:
      verdict.end.overall_timeout = true;
      verdict.outcome = fmt::format("overall timeout after {} while connecting{}",
                                    format_duration(context.overall_timeout),
                                    facts.address.empty() ? "" : " to " + facts.address);
      break;
    case ConnectEnd::TimedOut:
      verdict.end.connect_failed = true;
      // The address is empty when the spawned program never announced one, so the program is named
      // instead. The time given is what the attempt really spent, not the --connect-timeout
      // setting.
      verdict.outcome = fmt::format(
          "could not connect to {} within {}: {}",
          facts.address.empty() ? context.spawned : facts.address,
          format_duration(facts.connect_seconds), facts.connect_error);
      if (facts.announced) {
        verdict.outcome += " (a program that does not listen where TEVTEST_PORT says, such as an "
                           "emulator, needs --address 127.0.0.1:16784)";
      }
      verdict.retryable = true;
      break;
  }
}

}  // namespace

// The connection is judged first, then the stream, then the program. A program failure fills the
// outcome line only if the two before it left it empty.
AttemptVerdict judge_attempt(const AttemptFacts& facts, const RunModel& model,
                             const VerdictContext& context) {
  AttemptVerdict verdict;
  judge_connection(facts, context, verdict);
  if (facts.stream) judge_stream(*facts.stream, model, context, verdict);
  const bool program_failed = facts.program && facts.program->failed;
  if (!verdict.end.program_not_started && program_failed) {
    // Set even when outcome is already taken. If a crash cuts the stream short, the line stays
    // "incomplete: ...", and decide_exit_status agrees with it because it tests stream_complete
    // before program_failed.
    verdict.end.program_failed = true;
    if (verdict.outcome.empty()) {
      verdict.outcome = fmt::format("program failed: {} {}{}", facts.program->command,
                                    facts.program->status,
                                    facts.program->stopped_by_client ? " after being stopped" : "");
    }
  }
  // Comes last so that it overrules the cases above: once the overall deadline has passed, another
  // attempt would have no time.
  if (facts.deadline_passed) verdict.retryable = false;
  return verdict;
}

}  // namespace tevclient

// The record of socket calls that tests read to see what the program asked the network
// stack for.
#include "call_record.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {

std::atomic<bool> recording{false};
std::mutex record_mutex;
std::vector<HostNetCall> calls;

}  // namespace

void HostNetStartRecording() {
  std::lock_guard lock(record_mutex);
  calls.clear();
  recording = true;
}

void HostNetStopRecording() { recording = false; }

std::vector<HostNetCall> HostNetRecordedCalls() {
  std::lock_guard lock(record_mutex);
  return calls;
}

bool CallRecordActive() { return recording; }

void RecordCall(HostNetCall call) {
  std::lock_guard lock(record_mutex);
  if (recording) calls.push_back(std::move(call));
}

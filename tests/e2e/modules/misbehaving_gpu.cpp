// A GPU module for tests: the reference GPU, until the N-th finish interrupt. Then, as
// TEVTEST_MISBEHAVE says, it crashes ("crash:N") or raises no interrupt any more
// ("silent:N"), as a broken implementation might.
#include <tevtest/gpu_device.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/module/reference_gpu.h"

namespace {

enum class Misbehaviour { kNone, kCrash, kSilent };

struct Plan {
  Misbehaviour what = Misbehaviour::kNone;
  unsigned long at = 0;
};

Plan ReadPlan() {
  Plan plan;
  const char* v = std::getenv("TEVTEST_MISBEHAVE");
  if (v == nullptr) return plan;
  if (std::strncmp(v, "crash:", 6) == 0)
    plan.what = Misbehaviour::kCrash;
  else if (std::strncmp(v, "silent:", 7) == 0)
    plan.what = Misbehaviour::kSilent;
  else
    return plan;
  plan.at = std::strtoul(std::strchr(v, ':') + 1, nullptr, 10);
  return plan;
}

struct Outer {
  tevtest_gpu_host host;
  Plan plan;
  unsigned long finishes = 0;
};

void Raise(void* context, uint32_t lines) {
  Outer* o = static_cast<Outer*>(context);
  if (lines & TEVTEST_GPU_LINE_PE_FINISH) ++o->finishes;
  if (o->plan.what != Misbehaviour::kNone && o->finishes >= o->plan.at) {
    if (o->plan.what == Misbehaviour::kCrash) std::raise(SIGSEGV);
    return;  // silent from here on
  }
  o->host.raise_interrupt(o->host.context, lines);
}

tevtest_gpu* Create(const tevtest_gpu_host* host) {
  auto* o = new Outer{*host, ReadPlan(), 0};  // lives as long as the GPU: until the process ends
  tevtest_gpu_host inner = *host;
  inner.context = o;
  inner.raise_interrupt = Raise;
  return hostgpu::ReferenceGpuModule()->create(&inner);
}

tevtest_gpu_module MakeTable() {
  tevtest_gpu_module m = *hostgpu::ReferenceGpuModule();
  m.name = "misbehaving GPU";
  m.create = Create;
  return m;
}

const tevtest_gpu_module kTable = MakeTable();

}  // namespace

extern "C" TEVTEST_GPU_EXPORT const tevtest_gpu_module* tevtest_gpu_entry(uint32_t) {
  return &kTable;
}

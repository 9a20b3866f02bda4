// GuardGpuModule: a module table whose operations call the module's inside call marks, check
// what create and threading answer, and check the module's interrupts against the rules.
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "gpu_call_guard.h"
#include "gpu_call_marks.h"

namespace tevhost {
namespace {

using guard::CallMark;

struct GuardedModule {
  const tevtest_gpu_module* inner = nullptr;
  std::string who;  // "TEVTEST_GPU=x.so: the konst GPU"
  tevtest_gpu_module table{};
};

// One GPU created through a guarded table. Never freed: the module may still hold the host
// callbacks' context after destroy, and a raise then must be caught, not crash.
struct GuardedGpu {
  GuardedModule* owner = nullptr;
  tevtest_gpu* inner = nullptr;
  tevtest_gpu_host outer{};  // the host's callbacks
  tevtest_gpu_host given{};  // what the module was given: the checks below in between
  uint32_t threading = TEVTEST_GPU_HOST_DRIVEN;
  std::atomic<bool> created{false};
  std::atomic<bool> destroyed{false};
  std::atomic<bool> said_after_destroy{false};
  std::atomic<bool> said_forbidden{false};

  const char* Who() const { return owner->who.c_str(); }
  const tevtest_gpu_module& Inner() const { return *owner->inner; }
};

GuardedGpu* From(tevtest_gpu* gpu) { return reinterpret_cast<GuardedGpu*>(gpu); }
const GuardedGpu* From(const tevtest_gpu* gpu) { return reinterpret_cast<const GuardedGpu*>(gpu); }

std::mutex guarded_lock;
// Leaked, so that what they hold stays reachable until the process ends. Function statics:
// the stand-in guards its module while the program's statics are set up.
std::vector<GuardedModule*>& GuardedModules() {
  static auto* modules = new std::vector<GuardedModule*>;
  return *modules;
}
std::vector<GuardedGpu*>& GuardedGpus() {
  static auto* gpus = new std::vector<GuardedGpu*>;
  return *gpus;
}

void SayOnce(std::atomic<bool>& said, const GuardedGpu& g, const std::string& what) {
  if (said.exchange(true)) return;
  std::fprintf(stderr, "%s: %s %s\n", guard::ProgramName(), g.Who(), what.c_str());
}

// Why the calling thread may not raise an interrupt now, or "" when it may: the GPU raises on
// its own thread, or on the host's thread inside write_fifo, sync or write_pe (and, while its
// own thread stops, destroy).
std::string ForbiddenRaise(const GuardedGpu& g) {
  const guard::Mark mark = guard::CurrentMark();
  if (mark.who == g.Who()) {
    const char* call = mark.call;
    if (call == guard::kWriteFifo || call == guard::kSync || call == guard::kWritePe ||
        call == guard::kDestroy)
      return {};
    return std::string("inside ") + call;
  }
  if (guard::IsHostThread()) return "on a host thread outside every call into it";
  if (g.created.load(std::memory_order_acquire) && g.threading == TEVTEST_GPU_HOST_DRIVEN)
    return "on a thread of its own, although it is host-driven";
  return {};
}

void CheckedRaise(void* context, uint32_t lines) {
  GuardedGpu& g = *static_cast<GuardedGpu*>(context);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(lines));
  if (g.destroyed.load(std::memory_order_acquire)) {
    SayOnce(g.said_after_destroy, g,
            std::string("raised interrupt lines ") + hex + " after destroy; the host drops them");
    return;
  }
  const std::string why = ForbiddenRaise(g);
  // The host takes a raise by asking interrupt_lines whether the line is up: a raise from in
  // there, passed on, would be taken again for ever. It is dropped (the level is the truth).
  const guard::Mark mark = guard::CurrentMark();
  const bool dropped = mark.who == g.Who() && mark.call == guard::kInterruptLines;
  if (!why.empty())
    SayOnce(g.said_forbidden, g,
            std::string("raised interrupt lines ") + hex + " " + why +
                " (the rules: on its own thread, or inside write_fifo, sync or write_pe)" +
                (dropped ? "; the host drops them" : ""));
  if (dropped) return;
  g.outer.raise_interrupt(g.outer.context, lines);
}

tevtest_gpu* GuardedCreate(GuardedModule& m, const tevtest_gpu_host* host) {
  auto* g = new GuardedGpu;
  {
    std::lock_guard<std::mutex> hold(guarded_lock);
    GuardedGpus().push_back(g);
  }
  g->owner = &m;
  g->outer = *host;
  g->given = *host;
  g->given.context = g;
  g->given.raise_interrupt = CheckedRaise;
  {
    CallMark mark(g->Who(), guard::kCreate);
    g->inner = m.inner->create(&g->given);
  }
  if (g->inner == nullptr) guard::RefuseGpu(g->Who(), "could not be created (create returned NULL)");
  uint32_t threading;
  {
    CallMark mark(g->Who(), guard::kThreading);
    threading = m.inner->threading(g->inner);
  }
  if (threading != TEVTEST_GPU_HOST_DRIVEN && threading != TEVTEST_GPU_OWN_THREAD)
    guard::RefuseGpu(g->Who(), ("answers threading() with " + std::to_string(threading) +
                                ", neither TEVTEST_GPU_HOST_DRIVEN (0) nor TEVTEST_GPU_OWN_THREAD (1)")
                                   .c_str());
  g->threading = threading;
  g->created.store(true, std::memory_order_release);
  if (threading == TEVTEST_GPU_OWN_THREAD) guard::SetOwnThreadGpu(g->Who());
  return reinterpret_cast<tevtest_gpu*>(g);
}

// create takes no GPU to find its module by: one entry per guarded module.
constexpr unsigned kMaxGuarded = 8;
std::array<GuardedModule*, kMaxGuarded> create_slots{};

template <unsigned I>
tevtest_gpu* CreateAt(const tevtest_gpu_host* host) {
  return GuardedCreate(*create_slots[I], host);
}
using CreateFn = tevtest_gpu* (*)(const tevtest_gpu_host*);
template <unsigned... I>
constexpr std::array<CreateFn, sizeof...(I)> CreateEntries(std::integer_sequence<unsigned, I...>) {
  return {CreateAt<I>...};
}
constexpr auto kCreateEntries = CreateEntries(std::make_integer_sequence<unsigned, kMaxGuarded>{});

void Destroy(tevtest_gpu* gpu) {
  GuardedGpu* g = From(gpu);
  {
    CallMark mark(g->Who(), guard::kDestroy);
    g->Inner().destroy(g->inner);
  }
  g->destroyed.store(true, std::memory_order_release);
  if (g->threading == TEVTEST_GPU_OWN_THREAD) guard::SetOwnThreadGpu(nullptr);
}

uint32_t Threading(const tevtest_gpu* gpu) { return From(gpu)->threading; }  // checked at create

void SetFifo(tevtest_gpu* gpu, uint32_t base, uint32_t size) {
  GuardedGpu* g = From(gpu);
  CallMark mark(g->Who(), guard::kSetFifo);
  g->Inner().set_fifo(g->inner, base, size);
}

void WriteFifo(tevtest_gpu* gpu, const uint8_t* bytes, uint32_t size) {
  GuardedGpu* g = From(gpu);
  guard::ArmExitHandler();
  CallMark mark(g->Who(), guard::kWriteFifo);
  g->Inner().write_fifo(g->inner, bytes, size);
}

void Sync(tevtest_gpu* gpu) {
  GuardedGpu* g = From(gpu);
  guard::ArmExitHandler();
  CallMark mark(g->Who(), guard::kSync);
  g->Inner().sync(g->inner);
}

uint16_t ReadPe(tevtest_gpu* gpu, uint32_t index) {
  GuardedGpu* g = From(gpu);
  CallMark mark(g->Who(), guard::kReadPe);
  return g->Inner().read_pe(g->inner, index);
}

void WritePe(tevtest_gpu* gpu, uint32_t index, uint16_t value) {
  GuardedGpu* g = From(gpu);
  CallMark mark(g->Who(), guard::kWritePe);
  g->Inner().write_pe(g->inner, index, value);
}

uint32_t InterruptLines(tevtest_gpu* gpu) {
  GuardedGpu* g = From(gpu);
  CallMark mark(g->Who(), guard::kInterruptLines);
  return g->Inner().interrupt_lines(g->inner);
}

int ReadRegister(tevtest_gpu* gpu, uint32_t space, uint32_t address, uint32_t* value) {
  GuardedGpu* g = From(gpu);
  CallMark mark(g->Who(), guard::kReadRegister);
  return g->Inner().read_register(g->inner, space, address, value);
}

int WaitingInsidePacket(tevtest_gpu* gpu, uint8_t* opcode, uint32_t* fifo_offset) {
  GuardedGpu* g = From(gpu);
  CallMark mark(g->Who(), guard::kWaitingInsidePacket);
  return g->Inner().waiting_inside_packet(g->inner, opcode, fifo_offset);
}

}  // namespace

const tevtest_gpu_module* GuardGpuModule(const tevtest_gpu_module* module, const std::string& path) {
  const std::string who = std::string(guard::FilePrefix()) + path + ": the " + module->name;
  std::lock_guard<std::mutex> hold(guarded_lock);
  for (GuardedModule* m : GuardedModules())
    if (m->inner == module && m->who == who) return &m->table;
  const size_t slot = GuardedModules().size();
  if (slot == kMaxGuarded) {
    std::fprintf(stderr, "%s: more than %u GPU modules to guard\n", guard::ProgramName(), kMaxGuarded);
    std::abort();
  }
  auto* m = new GuardedModule{module, who, {}};
  GuardedModules().push_back(m);
  guard::AddModuleFile(reinterpret_cast<const void*>(module->create));
  create_slots[slot] = m;
  tevtest_gpu_module& t = m->table;
  t.abi_version = TEVTEST_GPU_ABI_VERSION;
  t.size = sizeof t;
  t.name = module->name;
  t.create = kCreateEntries[slot];
  t.destroy = Destroy;
  t.threading = Threading;
  t.set_fifo = SetFifo;
  t.write_fifo = WriteFifo;
  t.sync = Sync;
  t.read_pe = ReadPe;
  t.write_pe = WritePe;
  t.interrupt_lines = InterruptLines;
  t.read_register = module->read_register != nullptr ? ReadRegister : nullptr;
  t.waiting_inside_packet = module->waiting_inside_packet != nullptr ? WaitingInsidePacket : nullptr;
  return &t;
}

}  // namespace tevhost

#include "interrupts.h"

#include <gccore.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "gpu_stall.h"
#include "sync/doorbell.h"

namespace hostsdk {
namespace {

constexpr u32 kEnabledLevel = 0x8000;  // the CPU's external-interrupt enable bit
constexpr unsigned kIrqCount = 32;

u32 MaskBit(unsigned irq) { return 0x80000000u >> irq; }

struct Handler {
  raw_irq_handler_t function = nullptr;
  void* context = nullptr;
};

struct InterruptController {
  std::mutex lock;                            // held = interrupts disabled on the holding thread
  std::array<Handler, kIrqCount> handlers{};  // guarded by `lock`
  std::array<std::function<bool()>, kIrqCount> lines{};  // guarded by `lock`
  std::atomic<u32> pending{0};                           // IRQMASK bits
  // Pending interrupts raised by device work on a CPU thread: that thread takes them, and the
  // dispatcher leaves them alone even when it is awake and looking.
  std::atomic<u32> claimed{0};
  std::atomic<u32> unmasked{0};
  // Interrupts whose last delivery was dropped because their line was down by then.
  std::atomic<u32> dropped_line_down{0};
  // Threads in LWP_ThreadSleep: the CPU is idle, and takes interrupts on their behalf.
  std::atomic<u32> idle_sleepers{0};
  hostsync::Doorbell dispatcher_bell;  // the dispatcher sleeps here
  hostsync::Doorbell sleeper_bell;     // LWP_ThreadSleep sleeps here (broadcasts and interrupts)
  std::once_flag dispatcher_started;
  std::atomic<uint64_t> sleeps{0};
};

// Leaked on purpose: the dispatcher thread keeps using it while the process exits.
InterruptController& Controller() {
  static InterruptController* controller = new InterruptController;
  return *controller;
}

thread_local bool interrupts_disabled = false;
// Device work is running on this thread (DoDeviceWorkHere).
thread_local bool device_work_here = false;
thread_local bool on_dispatcher = false;

// Pending, unmasked interrupts the calling thread may take: the dispatcher leaves those that
// CPU threads have claimed.
u32 Ready(InterruptController& c) {
  u32 ready = c.pending.load(std::memory_order_seq_cst) & c.unmasked.load(std::memory_order_seq_cst);
  if (on_dispatcher) ready &= ~c.claimed.load(std::memory_order_seq_cst);
  return ready;
}

// Runs the handlers of every pending, unmasked interrupt. The caller holds the lock and has
// marked itself as running with interrupts disabled.
void DeliverPending(InterruptController& c) {
  for (;;) {
    const u32 ready = Ready(c);
    if (ready == 0) return;
    const unsigned irq = static_cast<unsigned>(__builtin_clz(ready));  // IRQMASK order
    c.pending.fetch_and(~MaskBit(irq), std::memory_order_seq_cst);
    c.claimed.fetch_and(~MaskBit(irq), std::memory_order_seq_cst);
    const std::function<bool()>& line = c.lines[irq];
    if (line && !line()) {
      c.dropped_line_down.fetch_or(MaskBit(irq), std::memory_order_relaxed);
      continue;
    }
    // A plain load first: the locked write only when a drop is on record (most deliveries).
    if (c.dropped_line_down.load(std::memory_order_relaxed) & MaskBit(irq))
      c.dropped_line_down.fetch_and(~MaskBit(irq), std::memory_order_relaxed);
    const Handler h = c.handlers[irq];
    if (h.function) h.function(irq, h.context);
  }
}

bool Deliverable(InterruptController& c) { return Ready(c) != 0; }

// Takes the interrupt lock and runs the pending handlers, as the CPU does when it takes an
// interrupt while interrupts are enabled.
void TakeInterrupts(InterruptController& c) {
  std::lock_guard<std::mutex> guard(c.lock);
  interrupts_disabled = true;
  DeliverPending(c);
  interrupts_disabled = false;
}

void DispatcherLoop() {
  pthread_setname_np(pthread_self(), "irq-dispatch");
  on_dispatcher = true;
  InterruptController& c = Controller();
  for (;;) {
    c.dispatcher_bell.WaitUntil([&] { return Deliverable(c); });
    TakeInterrupts(c);
  }
}

// Queues: a broadcast advances the sequence; a sleeper waits for it to move on.
struct Queue {
  std::atomic<u32> sequence{0};
};

// Queues live in a fixed table, so that sleeping and broadcasting take no lock.
constexpr unsigned kMaxQueues = 64;
std::array<Queue, kMaxQueues>& QueueTable() {
  static auto* table = new std::array<Queue, kMaxQueues>;  // leaked, like the controller
  return *table;
}
std::atomic<unsigned> queues_created{0};

std::atomic<void (*)()> idle_work{nullptr};

Queue* FindQueue(lwpq_t handle) {
  if (handle == 0 || handle > queues_created.load(std::memory_order_acquire)) return nullptr;
  return &QueueTable()[handle - 1];
}

}  // namespace

void RaiseInterrupt(unsigned irq) {
  InterruptController& c = Controller();
  // Raised by work on a CPU thread: that thread takes it (EndDeviceWorkHere, IRQ_Restore,
  // LWP_ThreadSleep). Claimed before it is pending, so that the dispatcher never sees it
  // unclaimed; the dispatcher's own device work (in a handler) it takes in its loop.
  if (device_work_here) {
    if (!on_dispatcher) c.claimed.fetch_or(MaskBit(irq), std::memory_order_seq_cst);
    c.pending.fetch_or(MaskBit(irq), std::memory_order_seq_cst);
    return;
  }
  c.pending.fetch_or(MaskBit(irq), std::memory_order_seq_cst);
  // A thread sleeping in LWP_ThreadSleep takes it without a hop to the dispatcher; one that
  // stops sleeping meanwhile hands it on (see LWP_ThreadSleep).
  if (c.idle_sleepers.load(std::memory_order_seq_cst) != 0)
    c.sleeper_bell.Ring();
  else
    c.dispatcher_bell.Ring();
}

void SetIdleWork(void (*work)()) { idle_work.store(work, std::memory_order_release); }

void SetInterruptLine(unsigned irq, std::function<bool()> line_up) {
  InterruptController& c = Controller();
  const u32 level = IRQ_Disable();
  c.lines[irq % kIrqCount] = std::move(line_up);
  IRQ_Restore(level);
}

void StartInterruptDispatcher() {
  InterruptController& c = Controller();
  std::call_once(c.dispatcher_started, [] { std::thread(DispatcherLoop).detach(); });
}

bool BeginDeviceWorkHere() {
  const bool outer = device_work_here;
  device_work_here = true;
  return outer;
}

void EndDeviceWorkHere(bool outer) {
  device_work_here = outer;
  if (outer) return;
  InterruptController& c = Controller();
  if (!interrupts_disabled && Deliverable(c)) TakeInterrupts(c);
}

bool InterruptsDisabledHere() { return interrupts_disabled; }

uint64_t ThreadSleeps() { return Controller().sleeps.load(std::memory_order_relaxed); }

bool LastDeliveryFoundLineDown(unsigned irq) {
  return (Controller().dropped_line_down.load(std::memory_order_relaxed) & MaskBit(irq % kIrqCount)) != 0;
}

bool SomeThreadSleeps() { return Controller().idle_sleepers.load(std::memory_order_seq_cst) != 0; }

}  // namespace hostsdk

using hostsdk::Controller;
using hostsdk::interrupts_disabled;
using hostsdk::kEnabledLevel;

u32 IRQ_Disable(void) {
  if (interrupts_disabled) return 0;
  Controller().lock.lock();
  interrupts_disabled = true;
  return kEnabledLevel;
}

void IRQ_Restore(u32 level) {
  if (level == 0 || !interrupts_disabled) return;
  hostsdk::InterruptController& c = Controller();
  // An interrupt that became pending while they were disabled is taken at once.
  hostsdk::DeliverPending(c);
  interrupts_disabled = false;
  c.lock.unlock();
}

raw_irq_handler_t IRQ_Request(u32 irq, raw_irq_handler_t handler, void* ctx) {
  if (irq >= hostsdk::kIrqCount) return nullptr;
  hostsdk::InterruptController& c = Controller();
  const u32 level = IRQ_Disable();
  const raw_irq_handler_t previous = c.handlers[irq].function;
  c.handlers[irq] = {handler, ctx};
  IRQ_Restore(level);
  return previous;
}

void __UnmaskIrq(u32 mask) {
  hostsdk::InterruptController& c = Controller();
  c.unmasked.fetch_or(mask, std::memory_order_seq_cst);
  c.dispatcher_bell.Ring();
  c.sleeper_bell.Ring();
}

s32 LWP_InitQueue(lwpq_t* queue) {
  hostsdk::QueueTable();  // the table exists before any handle to it
  const unsigned index = hostsdk::queues_created.fetch_add(1, std::memory_order_acq_rel);
  if (index >= hostsdk::kMaxQueues) {
    hostsdk::queues_created.fetch_sub(1, std::memory_order_acq_rel);
    *queue = LWP_TQUEUE_NULL;
    return -1;
  }
  *queue = index + 1;
  return 0;
}

s32 LWP_ThreadSleep(lwpq_t queue) {
  hostsdk::Queue* q = hostsdk::FindQueue(queue);
  if (!q) return -1;
  hostsdk::InterruptController& c = Controller();
  c.sleeps.fetch_add(1, std::memory_order_relaxed);
  // Read before giving up the interrupt lock: a handler can only broadcast after that.
  const u32 seen = q->sequence.load(std::memory_order_seq_cst);
  const bool was_disabled = interrupts_disabled;
  if (was_disabled) {
    // Sleeping lets interrupts in, exactly as switching to another thread does.
    interrupts_disabled = false;
    c.lock.unlock();
  }
  c.idle_sleepers.fetch_add(1, std::memory_order_seq_cst);
  hostsdk::GpuStallWatch stall_watch;
  // The CPU is idle: whatever it has left to the devices runs now, and the interrupts that
  // raises are taken here, by the sleeping thread.
  if (void (*work)() = hostsdk::idle_work.load(std::memory_order_acquire)) hostsdk::DoDeviceWorkHere(work);
  for (;;) {
    bool woken = false;
    const auto ready = [&] {
      woken = q->sequence.load(std::memory_order_seq_cst) != seen;
      return woken || hostsdk::Deliverable(c);
    };
    if (!c.sleeper_bell.WaitUntilFor(ready, hostsdk::GpuStallReportDelay())) {
      stall_watch.Check();
      continue;
    }
    if (woken) break;
    hostsdk::TakeInterrupts(c);
  }
  c.idle_sleepers.fetch_sub(1, std::memory_order_seq_cst);
  // An interrupt raised while this thread was leaving is left to the dispatcher.
  if (hostsdk::Deliverable(c)) c.dispatcher_bell.Ring();
  if (was_disabled) {
    c.lock.lock();
    interrupts_disabled = true;
  }
  return 0;
}

void LWP_ThreadBroadcast(lwpq_t queue) {
  hostsdk::Queue* q = hostsdk::FindQueue(queue);
  if (!q) return;
  q->sequence.fetch_add(1, std::memory_order_seq_cst);
  Controller().sleeper_bell.Ring();
}

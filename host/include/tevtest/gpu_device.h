/* The GPU boundary of the host run: what passes between the console stand-in (or the replay
 * tool) and a GPU implementation. Plain C, so that a GPU can be written in C, C++, Rust or
 * behind a simulator's harness, and loaded as a shared module:
 *
 *     TEVTEST_GPU=path/to/module.so build/bin/tevtest
 *
 * What crosses it is what the console's GPU sees of the rest of the machine:
 *   - the bytes of the command FIFO, in order, as the write-gather pipe releases them;
 *   - main memory: the console's physical memory, which the GPU reads and writes directly
 *     (an EFB copy's destination is a physical address in it);
 *   - reads and writes of the pixel engine's 16-bit CPU registers;
 *   - the GPU's interrupt lines back to the host (PE finish, PE token).
 *
 * A module exports one function, tevtest_gpu_entry, returning its table of operations.
 * The host checks the table's ABI version before it calls anything else.
 *
 * Threads. The host has one CPU thread: the thread that writes the pipe (the program's main
 * thread; the replay tool's only thread). Interrupts are taken by whatever host thread is
 * free to take them, possibly another one. The rules, per operation:
 *
 *   create, destroy, set_fifo, write_fifo, sync, read_register
 *       one call at a time, never two at once: from the CPU thread, and sync also from
 *       another host thread that waits for the GPU while no other of these calls runs.
 *   read_pe, write_pe, interrupt_lines, waiting_inside_packet
 *       any host thread, at any time between create and destroy, also while write_fifo or
 *       sync runs on the CPU thread and while the GPU's own thread works. They are register
 *       accesses: they must be safe against all of that and must not wait for GPU work.
 *   host->raise_interrupt
 *       called by the GPU on the thread that does its work (see below), whenever a line may
 *       have gone up. It never blocks and never calls back into the GPU; the host may take
 *       the interrupt at once on another thread, calling read_pe and write_pe.
 *
 * Where the GPU's work runs is the module's choice, reported by `threading` after create:
 *
 *   TEVTEST_GPU_HOST_DRIVEN  the module starts no thread: it works only when the host lets
 *       it, inside write_fifo and sync, on the calling thread, and raises the interrupts of
 *       that work from inside the call. write_fifo may just take the bytes and leave their
 *       commands for later; with no room left it works off what it holds first (it never
 *       waits). sync executes every complete command taken so far. The host calls sync
 *       whenever it waits for the GPU: before it sleeps waiting for an interrupt, before the
 *       CPU reads a PE register, when a test waits for the GPU. So the GPU's work runs on the
 *       thread that waits for it. (The console stand-in gives such a GPU the pipe's bursts
 *       gathered, in one write_fifo before each sync and before each PE register access.)
 *   TEVTEST_GPU_OWN_THREAD  the module runs its work on a thread of its own, started by
 *       create and stopped by destroy. write_fifo may return before the commands have run,
 *       and may block while the GPU has no room for the bytes (never waiting for the host to
 *       take an interrupt). sync returns once every complete command given so far has run.
 *
 * (A command whose bytes have only partly arrived waits for the rest either way.)
 *
 * A host may ask for one or the other with host->flags; the module decides.
 *
 * Memory. The GPU may read and write host->memory from the thread doing its work. Before it
 * raises the finish interrupt for a draw-done request, everything the commands before that
 * request write to memory must be there. The host reads what the GPU wrote only after that
 * interrupt or after sync.
 *
 * Lifetime. The console stand-in creates its GPU once, on first use, and never destroys it
 * (the process ends with it); the replay tool creates and destroys one per replay.
 */
#ifndef TEVTEST_GPU_DEVICE_H
#define TEVTEST_GPU_DEVICE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Changes whenever a table or a rule here changes; host and module must agree exactly. */
#define TEVTEST_GPU_ABI_VERSION 1u

/* Bits of the interrupt line masks. The console wires them to interrupts 18 and 19. */
#define TEVTEST_GPU_LINE_PE_TOKEN (1u << 0)
#define TEVTEST_GPU_LINE_PE_FINISH (1u << 1)

/* Pixel engine registers (16-bit, index = byte offset from 0xCC001000 / 2). */
#define TEVTEST_PE_INTERRUPT_CONTROL 5u /* bit 0 token enable, bit 1 finish enable,
                                           bit 2 token status, bit 3 finish status;
                                           writing 1 to a status bit clears it */
#define TEVTEST_PE_TOKEN 7u             /* the last token reached */

/* Values of threading(). */
#define TEVTEST_GPU_HOST_DRIVEN 0u
#define TEVTEST_GPU_OWN_THREAD 1u

/* host->flags: a wish, not an order. */
#define TEVTEST_HOST_PREFERS_GPU_THREAD (1u << 0)

/* Register spaces of read_register. */
#define TEVTEST_GPU_SPACE_BP 0u /* address 0x00-0xFF, the 24 content bits */
#define TEVTEST_GPU_SPACE_CP 1u /* address 0x00-0xFF */
#define TEVTEST_GPU_SPACE_XF 2u /* memory 0x0000-0x07FF and registers 0x1000-0x10FF */

/* What the host gives the GPU. It stays valid until destroy. */
typedef struct tevtest_gpu_host {
  uint32_t size; /* sizeof(tevtest_gpu_host) */
  uint32_t flags;
  void* context; /* passed back to the callbacks */
  uint8_t* memory; /* physical address 0 of main memory */
  uint32_t memory_size; /* bytes */
  /* `lines` (TEVTEST_GPU_LINE_* bits) may have gone up. See the thread rules above. */
  void (*raise_interrupt)(void* context, uint32_t lines);
} tevtest_gpu_host;

typedef struct tevtest_gpu tevtest_gpu; /* one GPU instance, the module's own type */

typedef struct tevtest_gpu_module {
  uint32_t abi_version; /* TEVTEST_GPU_ABI_VERSION the module was built with */
  uint32_t size; /* sizeof(tevtest_gpu_module) the module was built with */
  const char* name; /* for messages, e.g. "reference GPU" */

  /* A new GPU in its reset state, or NULL (the module has said why on stderr). */
  tevtest_gpu* (*create)(const tevtest_gpu_host* host);
  void (*destroy)(tevtest_gpu* gpu);
  /* TEVTEST_GPU_HOST_DRIVEN or TEVTEST_GPU_OWN_THREAD; fixed from create on. */
  uint32_t (*threading)(const tevtest_gpu* gpu);

  /* The command FIFO's block in main memory, as the SDK's GX_Init sets it up: `base` and
   * `size` are a physical address and a length, both multiples of 32. Called once, before
   * the first write_fifo. A GPU may keep its FIFO ring there or buffer the bytes elsewhere;
   * the host never touches the block after this call. */
  void (*set_fifo)(tevtest_gpu* gpu, uint32_t base, uint32_t size);
  /* The next `size` bytes of the command stream. The console stand-in passes whole 32-byte
   * bursts; the replay tool passes any number of bytes. */
  void (*write_fifo)(tevtest_gpu* gpu, const uint8_t* bytes, uint32_t size);
  /* Returns once every complete command written so far has been executed (by the caller,
   * for a host-driven GPU). */
  void (*sync)(tevtest_gpu* gpu);

  /* CPU accesses of the pixel engine's registers. Unmodelled indices read 0. */
  uint16_t (*read_pe)(tevtest_gpu* gpu, uint32_t index);
  void (*write_pe)(tevtest_gpu* gpu, uint32_t index, uint16_t value);
  /* The lines that are up now (TEVTEST_GPU_LINE_* bits): a line stays up until its status
   * is cleared or its enable bit is taken away. */
  uint32_t (*interrupt_lines)(tevtest_gpu* gpu);

  /* Optional (may be NULL): the GPU's register state, for tests and tools. Called only after
   * sync. Returns 1 and sets *value for a register the GPU keeps, 0 otherwise. */
  int (*read_register)(tevtest_gpu* gpu, uint32_t space, uint32_t address, uint32_t* value);
  /* Optional (may be NULL): whether the GPU waits for the rest of a packet whose bytes have
   * only partly arrived, so that no wait for it can end before more bytes come. Returns 1 and
   * sets *opcode and *fifo_offset (where the packet begins: its stream position modulo the
   * FIFO block's size), 0 while it works or waits at a packet boundary. Any host thread; for
   * a host-driven GPU it tells the state after the last sync. */
  int (*waiting_inside_packet)(tevtest_gpu* gpu, uint8_t* opcode, uint32_t* fifo_offset);
} tevtest_gpu_module;

/* The one entry point of a module. `host_abi_version` is the host's TEVTEST_GPU_ABI_VERSION;
 * a module returns its table (the host refuses it if the versions differ) or NULL. */
#define TEVTEST_GPU_ENTRY_NAME "tevtest_gpu_entry"
typedef const tevtest_gpu_module* (*tevtest_gpu_entry_fn)(uint32_t host_abi_version);

#if defined(__GNUC__)
#define TEVTEST_GPU_EXPORT __attribute__((visibility("default")))
#else
#define TEVTEST_GPU_EXPORT
#endif

/* A module defines it as
 *     TEVTEST_GPU_EXPORT const tevtest_gpu_module* tevtest_gpu_entry(uint32_t host_abi_version)
 * (a C++ module inside extern "C"). */
TEVTEST_GPU_EXPORT const tevtest_gpu_module* tevtest_gpu_entry(uint32_t host_abi_version);

#ifdef __cplusplus
}
#endif

#endif /* TEVTEST_GPU_DEVICE_H */

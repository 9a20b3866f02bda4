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
 * The rules below are the whole contract. Each member's comment starts with a tag saying who
 * calls it and on which thread:
 *   [CPU]  the host's CPU thread: the thread that writes the pipe (the program's main thread;
 *          the replay tool's only thread). Calls tagged [CPU] come one at a time, never two
 *          at once, never concurrently with each other.
 *   [wait] a host thread that waits for the GPU (the CPU thread, or another one while the
 *          CPU thread makes no [CPU] call): one at a time with the [CPU] calls.
 *   [any]  any host thread, at any time between create and destroy, also during a [CPU] call
 *          and while the GPU's own thread works. Such a call must be safe against all of that
 *          and must not wait for GPU work.
 *   [GPU]  a callback the module calls: see raise_interrupt.
 *
 * Loading. TEVTEST_GPU=FILE (and tevtest-replay --gpu FILE) is a path, absolute or relative to
 * the program's working directory (under `tevtest-client --spawn`, the client's); a bare file
 * name means the file in that directory, never a search of the library path. The module's
 * own dependencies resolve as the dynamic loader resolves them (its RUNPATH, LD_LIBRARY_PATH).
 * Before dlopen the host checks that FILE is an ELF shared object of this machine's class,
 * byte order and machine, with every segment inside the file. Then it calls the entry point
 * once (a module must still allow it to be called again and return the same table), checks
 * the table, and refuses every failure with one line naming the file and status 2, before the
 * program listens for a client. The program creates its GPU at that point too (see create).
 *
 * Growth. TEVTEST_GPU_ABI_VERSION changes only for a change that breaks modules built before
 * it; then host and module must agree exactly. Everything else grows at the end: a later
 * version 1 appends operations to tevtest_gpu_module (and fields to tevtest_gpu_host), a
 * module's `size` says which it has, and a host uses an appended operation only when `size`
 * covers it and it is not NULL (otherwise it does without it). So a module built against
 * any version 1 header keeps loading: the host requires only TEVTEST_GPU_MODULE_SIZE_V1
 * bytes. Likewise a module reads a field appended to the host only when host->size covers it.
 *
 * Where the GPU's work runs is the module's choice, reported by threading() after create:
 *
 *   TEVTEST_GPU_HOST_DRIVEN  the module starts no thread: it works only inside write_fifo
 *       and sync, on the calling thread, and raises the interrupts of that work from inside
 *       the call. write_fifo may just take the bytes and leave their commands for later; with
 *       no room left it works off what it holds first (it never waits). sync executes every
 *       complete command taken so far. The host calls sync whenever it waits for the GPU:
 *       before it sleeps waiting for an interrupt, before the CPU reads a PE register, when a
 *       test waits for the GPU. So the GPU's work runs on the thread that waits for it. (The
 *       console stand-in gives such a GPU the pipe's bursts gathered, in one write_fifo
 *       before each sync and before each PE register access; an own-thread GPU too, see
 *       write_fifo.)
 *   TEVTEST_GPU_OWN_THREAD  the module runs its work on a thread (or threads) of its own,
 *       started by create and stopped by destroy. write_fifo may return before the commands
 *       have run, and may block while the GPU has no room for the bytes (never waiting for
 *       the host to take an interrupt). It must make progress without sync: during the
 *       program the stand-in never calls sync for such a GPU (it waits for interrupts and
 *       reads PE registers instead); the replay tool does, and the stand-in when a test asks
 *       (a synchronous pipe, a wait until the GPU is idle).
 *   No other value: the host refuses it with one line and status 2.
 *
 * (A command whose bytes have only partly arrived waits for the rest either way.) How the
 * host batches the stream is its own business: a module accepts any number of bytes in a
 * write_fifo, at any point of the stream, and assumes nothing about how often it is called.
 *
 * Interrupts. raise_interrupt(lines) tells the host that `lines` may have gone up; the truth
 * is the level, interrupt_lines(). The host "takes" an interrupt later, possibly on another
 * thread and possibly after more work: it checks that the line is still up (a raise whose
 * line has gone down meanwhile is dropped), then runs the console's handler, which reads PE
 * register 5 (and 7 for a token) with read_pe and acknowledges by writing the status bit's 1
 * with write_pe; the line goes down then. A line stays up until acknowledged or disabled, so
 * a raise that the host has not taken yet needs no repeat. The GPU may raise:
 *   - on its own thread (an own-thread GPU), at any time between create and destroy;
 *   - on the host's thread inside write_fifo or sync (the work done there), inside write_pe
 *     (a write that enables a line whose status is set), and inside destroy while the GPU's
 *     own thread stops.
 * Never inside create, read_pe, interrupt_lines, read_register, waiting_inside_packet, from
 * a thread of a host-driven GPU's own, or after destroy has returned: the host reports such a
 * raise once on standard error (and drops one after destroy or inside interrupt_lines, which
 * the host calls to take a raise). The replay tool counts raises: one per draw-done request
 * or token, as the recorded GPU raised them (more raises in all than the capture recorded
 * diverge, though the program may pass); an own-thread GPU's raise may come shortly after its
 * sync has returned (replay waits 250 ms for it, until once it does not come).
 * raise_interrupt never blocks and never calls back into the GPU.
 *
 * Memory. The GPU reads and writes host->memory from the thread doing its work. Everything
 * the commands before a draw-done request write to memory must be in memory, and visible to
 * other threads (published with release order, e.g. by the atomic store or the lock that
 * sets the status), before the finish *status* of that request can be read with read_pe:
 * the host may poll the status instead of waiting for the interrupt, and reads the copy as
 * soon as it sees either. The host reads what the GPU wrote only after the finish status or
 * interrupt, or after sync. An EFB copy writes every texel of its rectangle to its
 * destination (the program clears the destination before the copy; it checks one texel of
 * each copy, and the replay tool compares every byte of it).
 *
 * Failing. A call into the module that does not return within TEVTEST_GPU_TIMEOUT seconds
 * (30 by default; 0 waits for ever) ends the program with one line naming the module and the
 * call, status 3 (tevtest-replay: status 2). A crash inside a call (SIGSEGV, SIGBUS, SIGFPE,
 * SIGILL, SIGABRT), also while the module is loaded, prints one line naming the module and
 * the call before the process ends by the signal.
 *
 * Lifetime. The console stand-in creates its GPU once and never destroys it (the process ends
 * with it); the replay tool creates and destroys one per replay. A host has at most one GPU
 * of a module alive at a time, and may create another after destroying one: a module must
 * allow create again after destroy.
 */
#ifndef TEVTEST_GPU_DEVICE_H
#define TEVTEST_GPU_DEVICE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Changes only for a change that breaks modules built before it (see Growth above); host and
 * module must agree exactly. */
#define TEVTEST_GPU_ABI_VERSION 1u

/* Bits of the interrupt line masks. The console wires them to interrupts 18 and 19. */
#define TEVTEST_GPU_LINE_PE_TOKEN (1u << 0)
#define TEVTEST_GPU_LINE_PE_FINISH (1u << 1)

/* Pixel engine registers (16-bit, index = byte offset from 0xCC001000 / 2). After create both
 * read 0: interrupts disabled, no status set, token 0. Every other index reads 0 and ignores
 * writes unless the GPU models it. */
#define TEVTEST_PE_INTERRUPT_CONTROL 5u /* bit 0 token enable, bit 1 finish enable,
                                           bit 2 token status, bit 3 finish status;
                                           writing 1 to a status bit clears it, 0 keeps it;
                                           the enable bits are written as given */
#define TEVTEST_PE_TOKEN 7u             /* the last token reached */

/* Values of threading(): exactly these two. */
#define TEVTEST_GPU_HOST_DRIVEN 0u
#define TEVTEST_GPU_OWN_THREAD 1u

/* host->flags: wishes, not orders; the module decides and says so with threading(). 0 = no
 * wish (the module's own preference). The console stand-in passes 0, or
 * TEVTEST_HOST_PREFERS_GPU_THREAD when a test asks for it; the replay tool passes 0. A module
 * ignores bits it does not know (later hosts may set more). */
#define TEVTEST_HOST_PREFERS_GPU_THREAD (1u << 0)

/* Register spaces of read_register. */
#define TEVTEST_GPU_SPACE_BP 0u /* address 0x00-0xFF, the 24 content bits */
#define TEVTEST_GPU_SPACE_CP 1u /* address 0x00-0xFF */
#define TEVTEST_GPU_SPACE_XF 2u /* memory 0x0000-0x07FF and registers 0x1000-0x10FF */

/* What the host gives the GPU: passed to create, valid (the pointed-to memory too) until
 * destroy has returned. The module copies what it keeps. */
typedef struct tevtest_gpu_host {
  uint32_t size; /* sizeof(tevtest_gpu_host) of the host: fields appended later exist only
                    when it covers them */
  uint32_t flags; /* TEVTEST_HOST_* wishes */
  void* context; /* passed back to the callbacks */
  uint8_t* memory; /* physical address 0 of main memory */
  uint32_t memory_size; /* bytes */
  /* [GPU] `lines` (TEVTEST_GPU_LINE_* bits) may have gone up: call it at every event that
   * sets a status whose line is enabled. Which threads may call it, and when, is under
   * Interrupts above. It never blocks and never calls into the GPU. */
  void (*raise_interrupt)(void* context, uint32_t lines);
} tevtest_gpu_host;

typedef struct tevtest_gpu tevtest_gpu; /* one GPU instance, the module's own type */

typedef struct tevtest_gpu_module {
  uint32_t abi_version; /* TEVTEST_GPU_ABI_VERSION the module was built with */
  uint32_t size; /* sizeof(tevtest_gpu_module) the module was built with (see Growth) */
  /* For messages, as "the <name>" (e.g. "reference GPU"), and in the line by which the
   * program names its GPU as it starts ("tevtest: GPU: <name> from <file>"): not NULL, not
   * empty, and valid while the module is loaded (a string literal). The host refuses a table
   * without one. */
  const char* name;

  /* [CPU] A new GPU in its reset state, or NULL after saying why in one line on stderr (and
   * giving back what it took). The console stand-in creates its GPU when the program starts
   * (for a module from TEVTEST_GPU) or on first use (the built-in GPU), before the program
   * listens for a client when it can: a NULL ends the program with status 2, and the client
   * reports "program failed". An own-thread GPU starts its thread here. */
  tevtest_gpu* (*create)(const tevtest_gpu_host* host);
  /* [CPU] Stops the GPU's own thread, if any, and frees the GPU. No call of the GPU follows,
   * and no raise_interrupt may come after it returns. The stand-in never calls it. */
  void (*destroy)(tevtest_gpu* gpu);
  /* [CPU] TEVTEST_GPU_HOST_DRIVEN or TEVTEST_GPU_OWN_THREAD; fixed from create on. The host
   * asks once, right after create, and refuses any other value with status 2. */
  uint32_t (*threading)(const tevtest_gpu* gpu);

  /* [CPU] The command FIFO's block in main memory, as the SDK's GX_Init sets it up: `base` and
   * `size` are a physical address and a length, both multiples of 32. Called once, before
   * the first write_fifo. A GPU may keep its FIFO ring there or buffer the bytes elsewhere;
   * the host never touches the block after this call. */
  void (*set_fifo)(tevtest_gpu* gpu, uint32_t base, uint32_t size);
  /* [CPU] The next `size` bytes of the command stream (size > 0; any number, at any point of
   * the stream; the replay tool passes any count).
   * The console stand-in passes, to either kind of GPU, the whole 32-byte bursts the pipe has
   * released since its last call (up to 2 KiB): where the CPU waits for the GPU, before a PE
   * register access, and when 2 KiB have gathered; so an own-thread GPU's thread is woken
   * about once per wait, not once per burst. The waiting or accessing thread may be another
   * than the CPU thread; the calls stay one at a time, in stream order.
   * `bytes` is valid only during the call: the host reuses the buffer after it returns (the
   * replay tool overwrites it at once, so that a GPU that reads it later diverges). */
  void (*write_fifo)(tevtest_gpu* gpu, const uint8_t* bytes, uint32_t size);
  /* [wait] Returns once every complete command written so far has been executed (by the
   * caller, for a host-driven GPU; an own-thread GPU waits for its thread). */
  void (*sync)(tevtest_gpu* gpu);

  /* [any] CPU accesses of the pixel engine's registers (see TEVTEST_PE_*). Unmodelled
   * indices read 0. A register access: it must not wait for GPU work. */
  uint16_t (*read_pe)(tevtest_gpu* gpu, uint32_t index);
  void (*write_pe)(tevtest_gpu* gpu, uint32_t index, uint16_t value);
  /* [any] The lines that are up now (TEVTEST_GPU_LINE_* bits): a line is up while its status
   * and its enable bit are both set. */
  uint32_t (*interrupt_lines)(tevtest_gpu* gpu);

  /* [CPU] Optional (may be NULL): the GPU's register state, for tests and tools. Called only
   * after sync. Returns 1 and sets *value for a register the GPU keeps, 0 otherwise. */
  int (*read_register)(tevtest_gpu* gpu, uint32_t space, uint32_t address, uint32_t* value);
  /* [any] Optional (may be NULL): whether the GPU is stuck inside a packet whose bytes have
   * only partly arrived, so that no wait for it can end before more bytes come. Returns 1 and
   * sets *opcode and *fifo_offset (where the packet begins: its stream position modulo the
   * FIFO block's size) only when it has executed every complete command it was given and
   * waits for the rest of the next one; 0 while it works, holds complete commands it has not
   * executed yet, or waits at a packet boundary. For a host-driven GPU it tells the state
   * after the last sync. The stand-in asks it every 10 s while the program waits, and says so
   * once on stderr when two answers in a row name the same packet with no byte sent between. */
  int (*waiting_inside_packet)(tevtest_gpu* gpu, uint8_t* opcode, uint32_t* fifo_offset);
  /* Operations appended by later versions go here (see Growth). */
} tevtest_gpu_module;

/* The bytes of a version 1 table, the least a host accepts. */
#define TEVTEST_GPU_MODULE_SIZE_V1 \
  ((uint32_t)(offsetof(tevtest_gpu_module, waiting_inside_packet) + sizeof(void*)))

/* The one entry point of a module. `host_abi_version` is the host's TEVTEST_GPU_ABI_VERSION;
 * a module returns its table (the host refuses it if the versions differ) or NULL (it
 * refuses the host). It does nothing else: it may be called more than once, and returns the
 * same table each time. */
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

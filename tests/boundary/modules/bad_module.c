/* GPU modules that are wrong in one way each, for the loader's and the host's error messages.
 * Built once per fault: BAD_NO_ENTRY, BAD_VERSION, BAD_REFUSES, BAD_NO_WRITE_FIFO,
 * BAD_NAME_NULL, BAD_NAME_EMPTY, BAD_THREADING (an answer that is neither of the two),
 * BAD_CREATE_FAILS, BAD_CONSTRUCTOR_CRASHES. Only BAD_THREADING's create succeeds. */
#include <tevtest/gpu_device.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>

/* Each build leaves a different part unused. */
#define UNUSED __attribute__((unused))

static char the_gpu; /* BAD_THREADING's one instance: nothing in it */

static tevtest_gpu* create(const tevtest_gpu_host* host) {
  (void)host;
#ifdef BAD_THREADING
  return (tevtest_gpu*)&the_gpu;
#else
  (void)the_gpu;
  fprintf(stderr, "bad module: cannot be created, on purpose\n");
  return NULL;
#endif
}
static void destroy(tevtest_gpu* gpu) { (void)gpu; }
static uint32_t threading(const tevtest_gpu* gpu) {
  (void)gpu;
#ifdef BAD_THREADING
  return 7u;
#else
  return TEVTEST_GPU_HOST_DRIVEN;
#endif
}
static void set_fifo(tevtest_gpu* gpu, uint32_t base, uint32_t size) {
  (void)gpu, (void)base, (void)size;
}
UNUSED static void write_fifo(tevtest_gpu* gpu, const uint8_t* bytes, uint32_t size) {
  (void)gpu, (void)bytes, (void)size;
}
static void sync_gpu(tevtest_gpu* gpu) { (void)gpu; }
static uint16_t read_pe(tevtest_gpu* gpu, uint32_t index) {
  (void)gpu, (void)index;
  return 0;
}
static void write_pe(tevtest_gpu* gpu, uint32_t index, uint16_t value) {
  (void)gpu, (void)index, (void)value;
}
static uint32_t lines(tevtest_gpu* gpu) {
  (void)gpu;
  return 0;
}

#ifdef BAD_VERSION
#define VERSION 99u
#else
#define VERSION TEVTEST_GPU_ABI_VERSION
#endif
#ifdef BAD_NO_WRITE_FIFO
#define WRITE_FIFO NULL
#else
#define WRITE_FIFO write_fifo
#endif
#if defined(BAD_NAME_NULL)
#define NAME NULL
#elif defined(BAD_NAME_EMPTY)
#define NAME ""
#else
#define NAME "bad module"
#endif

UNUSED static const tevtest_gpu_module table = {
    .abi_version = VERSION,
    .size = sizeof(tevtest_gpu_module),
    .name = NAME,
    .create = create,
    .destroy = destroy,
    .threading = threading,
    .set_fifo = set_fifo,
    .write_fifo = WRITE_FIFO,
    .sync = sync_gpu,
    .read_pe = read_pe,
    .write_pe = write_pe,
    .interrupt_lines = lines,
};

#ifdef BAD_CONSTRUCTOR_CRASHES
__attribute__((constructor)) static void crash_when_loaded(void) { raise(SIGSEGV); }
#endif

#ifdef BAD_NO_ENTRY
TEVTEST_GPU_EXPORT const tevtest_gpu_module* not_the_entry(uint32_t v) {
  (void)v;
  return &table;
}
#else
TEVTEST_GPU_EXPORT const tevtest_gpu_module* tevtest_gpu_entry(uint32_t v) {
#ifdef BAD_REFUSES
  (void)v;
  return NULL;
#else
  return v == TEVTEST_GPU_ABI_VERSION ? &table : NULL;
#endif
}
#endif

// Host-only records of a run for tests: TEVTEST_FIFO_RECORD and TEVTEST_MEMALIGN_RECORD.
#include "records.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host_test/gpu_test_hooks.h"
#include "host/main_memory.h"
#include "settings/settings.h"

namespace hostsdk {
namespace {

// The FIFO record and the tap. Written by the thread that writes the pipe; the file is closed
// at exit.
std::atomic<bool> fifo_recording{false};
std::mutex fifo_lock;
std::FILE* fifo_file = nullptr;  // guarded by fifo_lock
std::atomic<bool> tap_on{false};
std::vector<uint8_t> tap;  // guarded by fifo_lock

void FinishFifoRecord() {
  std::lock_guard<std::mutex> guard(fifo_lock);
  fifo_recording.store(false, std::memory_order_relaxed);
  if (fifo_file) std::fclose(fifo_file);
  fifo_file = nullptr;
}

// The memalign record.
std::mutex memalign_lock;
std::vector<test::MemalignCall> memalign_calls;  // guarded by memalign_lock
bool memalign_file_opened = false;               // guarded by memalign_lock
std::FILE* memalign_file = nullptr;              // guarded by memalign_lock

}  // namespace

// Set once either is turned on; RecordFifoBytesNow then looks at both under the lock.
std::atomic<bool> fifo_watched{false};

void StartFifoRecord() {
  const char* path = tevsettings::Read(tevsettings::kFifoRecord);
  if (path == nullptr) return;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr)
    tevsettings::Refuse(tevsettings::kFifoRecord.name, path, std::string("cannot create: ") + std::strerror(errno));
  {
    std::lock_guard<std::mutex> guard(fifo_lock);
    fifo_file = file;
  }
  fifo_recording.store(true, std::memory_order_relaxed);
  fifo_watched.store(true, std::memory_order_relaxed);
  std::atexit(FinishFifoRecord);
}

void RecordFifoBytesNow(const uint8_t* bytes, size_t size) {
  std::lock_guard<std::mutex> guard(fifo_lock);
  if (fifo_file) std::fwrite(bytes, 1, size, fifo_file);
  if (tap_on.load(std::memory_order_relaxed)) tap.insert(tap.end(), bytes, bytes + size);
}

void RecordMemalign(size_t alignment, size_t size, const void* block) {
  std::lock_guard<std::mutex> guard(memalign_lock);
  memalign_calls.push_back({alignment, size, block});
  if (!memalign_file_opened) {
    memalign_file_opened = true;
    if (const char* path = tevsettings::Read(tevsettings::kMemalignRecord)) {
      memalign_file = std::fopen(path, "w");
      if (memalign_file == nullptr)
        tevsettings::Refuse(tevsettings::kMemalignRecord.name, path,
                            std::string("cannot create: ") + std::strerror(errno));
    }
  }
  if (memalign_file == nullptr) return;
  if (block == nullptr)
    std::fprintf(memalign_file, "memalign %zu %zu failed\n", alignment, size);
  else
    std::fprintf(memalign_file, "memalign %zu %zu physical 0x%08" PRIx32 "\n", alignment, size,
                 PhysicalAddress(block));
  std::fflush(memalign_file);
}

namespace test {

void StartFifoTap() {
  std::lock_guard<std::mutex> guard(fifo_lock);
  tap.clear();
  tap_on.store(true, std::memory_order_relaxed);
  fifo_watched.store(true, std::memory_order_relaxed);
}

std::vector<uint8_t> TakeFifoTap() {
  std::lock_guard<std::mutex> guard(fifo_lock);
  std::vector<uint8_t> bytes;
  bytes.swap(tap);
  return bytes;
}

std::vector<MemalignCall> MemalignCalls() {
  std::lock_guard<std::mutex> guard(memalign_lock);
  return memalign_calls;
}

}  // namespace test
}  // namespace hostsdk

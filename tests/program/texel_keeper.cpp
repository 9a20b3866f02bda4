// Linked only into the test executable tevtest_keeping_texels: after each EFB copy of a run,
// once the GPU has written it (at the draw-done request that follows every copy), every byte
// of the copied tiles is changed (bit 7 flipped) except the four bytes of one texel per copy
// width. TEVTEST_KEPT_TEXELS names them as "WIDTH:S,T" entries separated by spaces, e.g.
// "100:5,5 200:125,25"; a copy of a width not named keeps nothing. A program that reads any
// other texel than the one kept then gets a wrong value and reports failed checks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include <gpu/gpu_state.h>
#include <host_test/gpu_test_hooks.h>
#include <host/main_memory.h>

namespace {

using Texel = std::pair<uint32_t, uint32_t>;

std::map<uint32_t, Texel> kept_texels;  // by copy width; read only once the hook runs

bool ParseKeptTexels(const char* text)
{
  std::istringstream entries(text);
  std::string entry;
  while (entries >> entry) {
    unsigned width = 0, s = 0, t = 0;
    char rest = 0;
    if (std::sscanf(entry.c_str(), "%u:%u,%u%c", &width, &s, &t, &rest) != 3)
      return false;
    kept_texels[width] = {s, t};
  }
  return true;
}

// Byte offset of the (A, R) pair of texel (s, t) in an RGBA8 texture `width` texels wide:
// 4 x 4 tiles of 64 bytes, the (A, R) pairs in the first 32 bytes, (G, B) in the last 32.
uint32_t TexelOffset(uint32_t s, uint32_t t, uint32_t width)
{
  const uint32_t tile = (t / 4) * ((width + 3) / 4) + s / 4;
  return tile * 64 + ((t % 4) * 4 + s % 4) * 2;
}

void SpoilAllButTheKeptTexel()
{
  const hostgpu::GpuState& gpu = hostsdk::test::GpuRegisters();
  const uint32_t size_word = gpu.bp[0x4A];
  const uint32_t width = (size_word & 0x3FF) + 1;
  const uint32_t height = ((size_word >> 10) & 0x3FF) + 1;
  const uint32_t bytes = ((width + 3) / 4) * ((height + 3) / 4) * 64;
  uint8_t* copy = hostsdk::ResolvePhysical((gpu.bp[0x4B] & 0xFFFFFF) << 5, bytes);
  if (copy == nullptr)
    return;
  uint32_t keep = UINT32_MAX;
  if (const auto found = kept_texels.find(width); found != kept_texels.end())
    keep = TexelOffset(found->second.first, found->second.second, width);
  for (uint32_t i = 0; i < bytes; ++i) {
    const bool kept = i == keep || i == keep + 1 || i == keep + 32 || i == keep + 33;
    if (!kept)
      copy[i] ^= 0x80;
  }
}

const bool hook_installed = [] {
  const char* text = std::getenv("TEVTEST_KEPT_TEXELS");
  if (text == nullptr || !ParseKeptTexels(text)) {
    std::fprintf(stderr, "tevtest_keeping_texels: TEVTEST_KEPT_TEXELS must hold WIDTH:S,T ...\n");
    std::exit(2);
  }
  hostsdk::test::SetDrawDoneHook(SpoilAllButTheKeptTexel);
  return true;
}();

}  // namespace

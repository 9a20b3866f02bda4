/*
 * Keeps one flag for each kind of unsupported input and prints that kind's text on its first
 * report. The enum value indexes both the text table and the flags; a value at or past kCount has
 * neither, so it is ignored or answered with a default. ReportUnsupported sets the flag before it
 * looks at the note level, so a kind the level silences still counts as noted. Flags and level are
 * atomics, so threads can report at the same time.
 */
#include "diagnostics.h"

#include <array>
#include <atomic>
#include <cstdio>

namespace hostgpu {
namespace {

constexpr unsigned kKinds = static_cast<unsigned>(Unsupported::kCount);

// Entries must stand in the enum's order, since the enum value is the index. A surplus entry fails
// to compile, but a missing one leaves a null pointer at the end. Two literals with no comma
// between them form one entry.
constexpr std::array<const char*, kKinds> kTexts = {
    "indexed vertex attributes are not modelled; their indices are skipped",
    "a draw without a direct position is not modelled; nothing is drawn",
    "a colour channel takes the vertex colour but the vertex has none; white is used",
    "draw data shorter than its vertex count; the incomplete vertices are dropped",
    "lines and points are not modelled; nothing is drawn",
    "lighting is not modelled; the channel is computed as if lighting were off",
    "texturing is not modelled; TexColor and TexAlpha read 0",
    "bump alpha colour channels are not modelled; they read 0",
    "unknown rasterized colour channel; it reads 0",
    "flat shading is not modelled; colours are interpolated",
    "vertex outside the rasterizer's range or not finite; its primitive is dropped",
    "depth outside the depth range with clipping off is not modelled; it is clamped to "
    "0..0xFFFFFF",
    "blending is not modelled; pixels are written as if it were off",
    "logic operations are not modelled; pixels are written as if they were off",
    "dithering is not modelled in RGBA6_Z24 and RGB565_Z16; pixels are written undithered",
    "EFB pixel formats other than RGB8_Z24, RGBA6_Z24 and RGB565_Z16 are not modelled; "
    "RGB8_Z24 is used",
    "depth freeze is not modelled; depth is interpolated",
    "EFB copy formats other than RGBA8 are not modelled; the copy writes nothing",
    "half-scale EFB copies are not modelled; the copy writes nothing",
    "intensity EFB copies are not modelled; the copy writes nothing",
    "EFB copies to the external frame buffer are not modelled; the copy writes nothing",
    "interlaced EFB copies are not modelled; the copy writes nothing",
    "EFB copy destination is not in main memory; the copy writes nothing",
    "EFB copy source reaches outside the EFB; edge pixels are repeated",
    "clip mode bits other than bit 0 (clipping off) are not modelled; they are ignored",
    "the gen mode's colour channel count (BP 0x00) differs from XF 0x1009's; XF 0x1009 is used",
    "XF 0x1008 counts other vertex colours than the vertex descriptor sends; the descriptor is "
    "used",
    "multisampling is not modelled; pixels are drawn as without it",
    "EFB copy gamma other than 1.0 is not modelled; the copy is linear",
    "EFB copy trigger bits 2, 10 and 16 are not modelled; they are ignored",
};

std::array<std::atomic<bool>, kKinds> g_reported{};
std::atomic<NoteLevel> g_level{NoteLevel::kResultChanging};

}  // namespace

const char* UnsupportedText(Unsupported what) {
  const unsigned i = static_cast<unsigned>(what);
  return i < kKinds ? kTexts[i] : "unknown";
}

// Affects later first reports only: raising the level does not print a kind that was noted
// silently before.
void SetNoteLevel(NoteLevel level) { g_level.store(level, std::memory_order_relaxed); }

NoteLevel CurrentNoteLevel() { return g_level.load(std::memory_order_relaxed); }

bool IsApproximation(Unsupported what) {
  // Dithering moves a channel by at most one step of its 6 or 5 bits; the program draws
  // with it on (the SDK start-up leaves it on) in RGBA6_Z24.
  return what == Unsupported::kDitherLowBitFormat;
}

void ReportUnsupported(Unsupported what) {
  const unsigned i = static_cast<unsigned>(what);
  // Draws can repeat the same report many times, so a plain load turns the repeats away before the
  // costlier exchange below.
  if (i >= kKinds || g_reported[i].load(std::memory_order_relaxed)) return;
  // Two threads may both pass the load above; exchange hands the old false to just one of them,
  // and that one prints.
  if (g_reported[i].exchange(true)) return;
  // This test comes after the exchange on purpose: WasReported is then true for an approximation
  // even when its line is left out.
  if (IsApproximation(what) && CurrentNoteLevel() != NoteLevel::kAll) return;
  std::fprintf(stderr, "GPU model: %s\n", kTexts[i]);
}

bool WasReported(Unsupported what) {
  const unsigned i = static_cast<unsigned>(what);
  return i < kKinds && g_reported[i].load(std::memory_order_relaxed);
}

// Clears the flags alone; a note level set by a test stays in force.
void ForgetReportsForTesting() {
  for (std::atomic<bool>& reported : g_reported) reported.store(false);
}

}  // namespace hostgpu

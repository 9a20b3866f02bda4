// The words the program sends, step by step: the toolkit's start-up, the combiner test and
// the konst test, each as the program issues them, and the toolkit's drawing, copy, wait and
// capture that they share. These tables are the one place where the program's expected words
// live; every word is worked out by hand from the register layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "stream_words.h"

namespace program_test {

// The BP word that points an EFB copy at the test buffer: 0x4B, then its physical address in
// 32-byte units.
uint32_t CopyAddressWord(uint32_t test_buffer_physical);

// Shared by the tests (each row's name starts with `prefix`).
void AddQuad(Table& table, const std::string& prefix, uint32_t rgba);
void AddCopy(Table& table, const std::string& prefix, int width, int height, uint32_t address_word);
void AddFlush(Table& table, const std::string& prefix);
void AddWait(Table& table, const std::string& prefix);
// The capture of the tested stage `stage`, whose colour and alpha results are read back as
// the inputs `color_reg` and `alpha_reg`, with the caller's GenMode word `genmode`.
void AddCapture(Table& table, const std::string& prefix, int stage, uint32_t genmode,
                uint32_t color_reg, uint32_t alpha_reg, uint32_t address_word);

// GXTest::Init from the end of GX_Init's own block (the stand-in's default state) on.
Table InitTable();
// TevCombinerTest of a run whose Home press ends the random phase after its first iteration.
Table CombinerTable(uint32_t address_word);
Table KonstTable(uint32_t address_word);

// A whole run after GX_Init's block of `gx_init_bytes`: the three tables in order, the last
// NOP run cut to what reaches the GPU. The pipe hands on whole 32-byte bursts only, so the
// NOPs of the last flush that do not fill a burst stay in the write-gather buffer.
Table ProgramTable(uint32_t address_word, size_t gx_init_bytes);

}  // namespace program_test

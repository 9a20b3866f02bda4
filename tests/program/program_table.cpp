// A whole run: the toolkit's start-up, then the two tests.
#include "program_tables.h"

namespace program_test {

Table ProgramTable(uint32_t address_word, size_t gx_init_bytes)
{
  Table t = InitTable();
  t.Append(CombinerTable(address_word));
  t.Append(KonstTable(address_word));
  // The run ends with a wait's 32 NOPs; those that do not complete a burst never leave the
  // pipe.
  const size_t stranded = (gx_init_bytes + t.ByteSize()) % 32;
  Word& last = t.steps().back().words.back();
  last.value -= static_cast<uint32_t>(stranded);
  return t;
}

}  // namespace program_test

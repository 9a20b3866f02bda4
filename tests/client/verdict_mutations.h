// Transcripts of whole runs, mutated, and two readers of them: a small strict reader of what
// the program sends in a run in which every check passes, and the client's own verdict. The
// client must never say "passed" where the strict reader does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tevclient::verdict_mutations {

// Whole runs as the program sends them, passing and failing (the Home button pressed or not).
std::vector<std::string> base_transcripts();

// The base transcript that `bytes` chooses, changed by the edits that the rest of `bytes`
// spells: lines dropped, repeated, moved, swapped and altered (a number, a word, a character),
// lines of the program inserted, the last line feed taken away.
std::string mutated_transcript(const std::uint8_t* bytes, std::size_t size);

// Whether `transcript` is exactly a run of the program in which every check passed.
bool strict_reader_passes(const std::string& transcript);

// Whether the client, reading `transcript` from a connection that then closed, would end with
// status 0 (no expectations, no baseline, one attempt). `pieces` cuts the stream into chunks.
bool client_passes(const std::string& transcript, std::size_t piece = 61);

}  // namespace tevclient::verdict_mutations

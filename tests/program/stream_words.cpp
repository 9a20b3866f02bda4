/*
 * Holds both sides of the stream check in one form, a list of Words. The Step methods append
 * expected words and return the step, so that a table row can be written as a chain. SplitWords
 * parses recorded bytes into the same kinds of Word, with the byte offset of each.
 * CompareWithTable then walks the two lists together and describes the first difference, or
 * returns an empty string when they agree.
 */
#include "stream_words.h"

#include <bit>
#include <utility>

#include <fmt/format.h>

namespace program_test {

namespace {

uint32_t FloatBits(float value)
{
  // Floats are kept as raw bits, so the comparison is exact: 1.0f becomes 0x3F800000, and 0.0f and
  // -0.0f differ.
  return std::bit_cast<uint32_t>(value);
}

float BitsFloat(uint32_t bits)
{
  return std::bit_cast<float>(bits);
}

// The address is only given for CP words; the other kinds leave it 0 and carry everything in the
// value.
Word Make(Word::Kind kind, uint32_t value, uint8_t address = 0)
{
  Word word;
  word.kind = kind;
  word.value = value;
  word.address = address;
  return word;
}

}  // namespace

std::string Describe(const Word& word)
{
  switch (word.kind) {
  case Word::Kind::Nops:
    return word.value == 1 ? "1 NOP" : fmt::format("{} NOPs", word.value);
  case Word::Kind::Bp:
    return fmt::format("BP 0x{:08X}", word.value);
  case Word::Kind::Cp:
    return fmt::format("CP 0x{:02X} <- 0x{:08X}", word.address, word.value);
  case Word::Kind::XfHeader:
    // The upper half of the header holds the count minus one: 0x0005101A is six registers from
    // 0x101A.
    return fmt::format("XF load of {} registers from 0x{:04X} (header 0x{:08X})",
                       (word.value >> 16) + 1, word.value & 0xFFFF, word.value);
  case Word::Kind::XfValue:
    return fmt::format("XF value 0x{:08X} (float {})", word.value, BitsFloat(word.value));
  case Word::Kind::Draw:
    return fmt::format("draw 0x{:02X}, {} vertices", word.value >> 16, word.value & 0xFFFF);
  case Word::Kind::Vertex:
    return fmt::format("vertex data 0x{:08X} (float {})", word.value, BitsFloat(word.value));
  case Word::Kind::Unknown:
    break;
  }
  return fmt::format("unknown byte 0x{:02X}", word.value);
}

// Sizes include the opcode byte: 1 + 4 for BP and an XF header, 1 + 1 + 4 for CP, 1 + 2 for a
// draw. XF values and vertex data have no opcode of their own, and a NOP word stands for a whole
// run, one byte each.
size_t ByteSize(const Word& word)
{
  switch (word.kind) {
  case Word::Kind::Nops:
    return word.value;
  case Word::Kind::Bp:
  case Word::Kind::XfHeader:
    return 5;
  case Word::Kind::Cp:
    return 6;
  case Word::Kind::XfValue:
  case Word::Kind::Vertex:
    return 4;
  case Word::Kind::Draw:
    return 3;
  case Word::Kind::Unknown:
    break;
  }
  return 1;
}

Step& Step::Bp(uint32_t word)
{
  words.push_back(Make(Word::Kind::Bp, word));
  return *this;
}

Step& Step::Cp(uint8_t address, uint32_t value)
{
  words.push_back(Make(Word::Kind::Cp, value, address));
  return *this;
}

Step& Step::Xf(uint16_t address, std::initializer_list<uint32_t> values)
{
  XfHeader(address, static_cast<uint32_t>(values.size()));
  for (uint32_t value : values)
    XfValue(value);
  return *this;
}

Step& Step::XfFloats(uint16_t address, std::initializer_list<float> values)
{
  XfHeader(address, static_cast<uint32_t>(values.size()));
  for (float value : values)
    XfFloat(value);
  return *this;
}

// The count must be at least 1, since it is stored minus one and 0 would wrap. Seven registers
// from 0x1020 give 0x00061020. A caller using this directly must add exactly that many values
// itself, as the projection row does to mix floats with an integer.
Step& Step::XfHeader(uint16_t address, uint32_t count)
{
  words.push_back(Make(Word::Kind::XfHeader, ((count - 1) << 16) | address));
  return *this;
}

Step& Step::XfValue(uint32_t value)
{
  words.push_back(Make(Word::Kind::XfValue, value));
  return *this;
}

Step& Step::XfFloat(float value)
{
  return XfValue(FloatBits(value));
}

Step& Step::Draw(uint8_t opcode, uint16_t vertex_count)
{
  // Opcode 0x80 with 4 vertices is stored as 0x00800004, the same packing that SplitWords
  // produces.
  words.push_back(Make(Word::Kind::Draw, (uint32_t(opcode) << 16) | vertex_count));
  return *this;
}

Step& Step::VertexFloat(float value)
{
  return VertexWord(FloatBits(value));
}

Step& Step::VertexWord(uint32_t value)
{
  words.push_back(Make(Word::Kind::Vertex, value));
  return *this;
}

Step& Step::Nops(uint32_t count)
{
  words.push_back(Make(Word::Kind::Nops, count));
  return *this;
}

Step& Table::Add(std::string name)
{
  steps_.push_back(Step{std::move(name), {}});
  return steps_.back();
}

void Table::Append(const Table& other)
{
  steps_.insert(steps_.end(), other.steps_.begin(), other.steps_.end());
}

size_t Table::ByteSize() const
{
  size_t bytes = 0;
  // The free function needs its namespace here, because the member of the same name hides it.
  for (const Step& step : steps_)
    for (const Word& word : step.words)
      bytes += program_test::ByteSize(word);
  return bytes;
}

// A command is accepted only if all its bytes are present. Otherwise its first byte becomes an
// Unknown word and parsing resumes at the next byte, so a cut or damaged stream is never read past
// its end and the loop always advances.
Words SplitWords(const Bytes& bytes)
{
  using toolkit_test::ReadU32;
  Words out;
  auto add = [&out](Word word, size_t offset) {
    out.words.push_back(word);
    out.offsets.push_back(offset);
  };
  // Vertex data carries no length, so the size must be tracked: 12 bytes of position plus 4 of
  // colour, until a descriptor load says otherwise.
  size_t vertex_size = 16;
  size_t at = 0;
  while (at < bytes.size()) {
    const uint8_t opcode = bytes[at];
    const size_t left = bytes.size() - at;
    if (opcode == 0x00) {
      // Neighbouring zero bytes merge into one word, so a table must list a run of NOPs as one
      // entry; two adjacent entries would not match. Zeros inside a command are consumed by that
      // command's branch.
      size_t end = at;
      while (end < bytes.size() && bytes[end] == 0)
        ++end;
      add(Make(Word::Kind::Nops, static_cast<uint32_t>(end - at)), at);
      at = end;
    } else if (opcode == 0x61 && left >= 5) {
      add(Make(Word::Kind::Bp, ReadU32(bytes, at + 1)), at);
      at += 5;
    } else if (opcode == 0x08 && left >= 6) {
      const uint8_t address = bytes[at + 1];
      const uint32_t value = ReadU32(bytes, at + 2);
      // Bits 13-14 of the descriptor select colour 0. The start-up value 0x2200 has bit 13 set,
      // giving 16 bytes.
      if (address == 0x50)
        vertex_size = (value & 0x6000) ? 16 : 12;
      add(Make(Word::Kind::Cp, value, address), at);
      at += 6;
    } else if (opcode == 0x10 && left >= 5 &&
               left >= 5 + 4 * size_t{(ReadU32(bytes, at + 1) >> 16) + 1}) {
      const uint32_t header = ReadU32(bytes, at + 1);
      add(Make(Word::Kind::XfHeader, header), at);
      at += 5;
      // The bound is inclusive because the header stores the count minus one: an upper half of 5
      // reads six values, 24 bytes.
      for (uint32_t i = 0; i <= (header >> 16); ++i, at += 4)
        add(Make(Word::Kind::XfValue, ReadU32(bytes, at)), at);
    } else if (opcode >= 0x80 && opcode <= 0xBF && left >= 3 &&
               left >= 3 + vertex_size * ((size_t{bytes[at + 1]} << 8) | bytes[at + 2])) {
      const uint32_t count = (uint32_t{bytes[at + 1]} << 8) | bytes[at + 2];
      add(Make(Word::Kind::Draw, (uint32_t{opcode} << 16) | count), at);
      at += 3;
      // Vertex data is split into 4-byte words: 4 vertices of 16 bytes give 16 words.
      for (size_t i = 0; i < count * vertex_size / 4; ++i, at += 4)
        add(Make(Word::Kind::Vertex, ReadU32(bytes, at)), at);
    } else {
      add(Make(Word::Kind::Unknown, opcode), at);
      at += 1;
    }
  }
  return out;
}

std::string CompareWithTable(const Words& actual, const Table& expected)
{
  struct Place
  {
    size_t step;
    size_t index;
  };
  // Flattens the table so that the nth place lines up with the nth word of the stream; a step
  // without words takes no place.
  std::vector<Place> places;
  for (size_t s = 0; s < expected.steps().size(); ++s)
    for (size_t i = 0; i < expected.steps()[s].words.size(); ++i)
      places.push_back({s, i});

  const auto& steps = expected.steps();
  auto step_text = [&steps](const Place& place) {
    const Step& step = steps[place.step];
    return fmt::format("step \"{}\" (word {} of {})", step.name, place.index + 1,
                       step.words.size());
  };
  // Shows up to four words from the difference on, which helps tell a changed word from a missing
  // or extra one.
  auto received_from = [&actual](size_t n) {
    std::string text;
    for (size_t k = n; k < actual.words.size() && k < n + 4; ++k)
      text += (k == n ? "" : ", ") + Describe(actual.words[k]);
    return text;
  };

  const size_t common = std::min(places.size(), actual.words.size());
  for (size_t n = 0; n < common; ++n) {
    const Place& place = places[n];
    const Word& want = steps[place.step].words[place.index];
    if (actual.words[n] == want)
      continue;
    // The stream position counts from 0, while step_text counts words within a step from 1.
    std::string text = fmt::format(
        "word {} of the stream (byte {}) differs from the table\n  in {}\n  expected: {}\n"
        "  received: {}",
        n, actual.offsets[n], step_text(place), Describe(want), received_from(n));
    if (place.step > 0)
      text += fmt::format("\n  the step before: \"{}\"", steps[place.step - 1].name);
    return text;
  }
  // Every shared word matched, so only a difference in length is left. Here the table is longer,
  // and places[common] is the first word that never came.
  if (places.size() > actual.words.size()) {
    const Place& place = places[common];
    return fmt::format("the stream ends after word {} but the table goes on:\n  {} expects {}",
                       common, step_text(place), Describe(steps[place.step].words[place.index]));
  }
  if (actual.words.size() > places.size()) {
    const std::string last = steps.empty() ? "(none)" : steps.back().name;
    return fmt::format(
        "the stream goes on after the table's last step \"{}\":\n  word {} (byte {}) and on: {}",
        last, common, actual.offsets[common], received_from(common));
  }
  return {};
}

}  // namespace program_test

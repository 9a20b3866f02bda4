// The command stream as words: each packet cut into the words that a table of expected steps
// names (a BP word, a CP load, an XF header and its values, a draw command and its vertex
// data, a run of NOPs), and the comparison of a stream with such a table, which names the
// first word that differs and the step it belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "fifo_stream.h"

namespace program_test {

using toolkit_test::Bytes;

struct Word
{
  enum class Kind : uint8_t
  {
    Nops,
    Bp,
    Cp,
    XfHeader,
    XfValue,
    Draw,
    Vertex,
    Unknown
  };
  Kind kind = Kind::Unknown;
  // BP word; CP value; XF header or value; draw opcode << 16 | vertex count; one 32-bit word
  // of vertex data; number of NOPs in a row; the byte of an unknown opcode.
  uint32_t value = 0;
  uint8_t address = 0;  // CP register address

  bool operator==(const Word&) const = default;
};

// "BP 0x43000001", "XF value 0x43A00000 (320)", "32 NOPs", ...
std::string Describe(const Word& word);
// Bytes the word takes in the stream.
size_t ByteSize(const Word& word);

// One step of a table: what it is, and the words it sends in order.
struct Step
{
  std::string name;
  std::vector<Word> words;

  Step& Bp(uint32_t word);
  Step& Cp(uint8_t address, uint32_t value);
  // An XF load of `values.size()` registers from `address`.
  Step& Xf(uint16_t address, std::initializer_list<uint32_t> values);
  Step& XfFloats(uint16_t address, std::initializer_list<float> values);
  // The parts of an XF load, for loads that mix floats and integers.
  Step& XfHeader(uint16_t address, uint32_t count);
  Step& XfValue(uint32_t value);
  Step& XfFloat(float value);
  Step& Draw(uint8_t opcode, uint16_t vertex_count);
  Step& VertexFloat(float value);
  Step& VertexWord(uint32_t value);
  Step& Nops(uint32_t count);
};

class Table
{
public:
  Step& Add(std::string name);
  void Append(const Table& other);
  const std::vector<Step>& steps() const { return steps_; }
  std::vector<Step>& steps() { return steps_; }
  size_t ByteSize() const;

private:
  std::vector<Step> steps_;
};

// The stream cut into words, with the byte offset of each. Runs of NOPs become one word;
// vertex data is cut into 32-bit words, 16 bytes per vertex when the last vertex descriptor
// (CP 0x50) carries colour 0, else 12. A byte that starts no known packet is one Unknown
// word; an incomplete packet at the end is cut into Unknown bytes.
struct Words
{
  std::vector<Word> words;
  std::vector<size_t> offsets;
};
Words SplitWords(const Bytes& bytes);

// Empty when `actual` holds exactly the words of `expected`; otherwise names the first word
// that differs (or is missing, or is extra), its step and its place in the step.
std::string CompareWithTable(const Words& actual, const Table& expected);

}  // namespace program_test

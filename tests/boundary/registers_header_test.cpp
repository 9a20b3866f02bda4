// The host's register names (tevtest/registers.h): each one the hardware's address or field,
// the one place on the host side where a register is numbered, and kept apart from the
// program's own register headers, so that the program and the reference GPU check each other.
#include <gtest/gtest.h>
#include <tevtest/registers.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Address {
  const char* name;
  unsigned value;
  unsigned hardware;  // the address as the hardware's register map numbers it
};

#define ADDRESS(name, hardware) Address{#name, name, hardware}

const Address kAddresses[] = {
    ADDRESS(TEVTEST_BP_GEN_MODE, 0x00),
    ADDRESS(TEVTEST_BP_SCISSOR_TOP_LEFT, 0x20),
    ADDRESS(TEVTEST_BP_SCISSOR_BOTTOM_RIGHT, 0x21),
    ADDRESS(TEVTEST_BP_TEV_ORDER_FIRST, 0x28),
    ADDRESS(TEVTEST_BP_Z_MODE, 0x40),
    ADDRESS(TEVTEST_BP_BLEND_MODE, 0x41),
    ADDRESS(TEVTEST_BP_CONSTANT_ALPHA, 0x42),
    ADDRESS(TEVTEST_BP_PE_CONTROL, 0x43),
    ADDRESS(TEVTEST_BP_DRAW_DONE, 0x45),
    ADDRESS(TEVTEST_BP_TOKEN, 0x47),
    ADDRESS(TEVTEST_BP_TOKEN_INTERRUPT, 0x48),
    ADDRESS(TEVTEST_BP_COPY_SOURCE_TOP_LEFT, 0x49),
    ADDRESS(TEVTEST_BP_COPY_SOURCE_SIZE, 0x4A),
    ADDRESS(TEVTEST_BP_COPY_DESTINATION, 0x4B),
    ADDRESS(TEVTEST_BP_COPY_DESTINATION_STRIDE, 0x4D),
    ADDRESS(TEVTEST_BP_CLEAR_ALPHA_RED, 0x4F),
    ADDRESS(TEVTEST_BP_CLEAR_GREEN_BLUE, 0x50),
    ADDRESS(TEVTEST_BP_CLEAR_DEPTH, 0x51),
    ADDRESS(TEVTEST_BP_COPY_TRIGGER, 0x52),
    ADDRESS(TEVTEST_BP_SCISSOR_OFFSET, 0x59),
    ADDRESS(TEVTEST_BP_TEV_COLOR_ENV_FIRST, 0xC0),
    ADDRESS(TEVTEST_BP_TEV_ALPHA_ENV_FIRST, 0xC1),
    ADDRESS(TEVTEST_BP_TEV_REGISTER_FIRST, 0xE0),
    ADDRESS(TEVTEST_BP_TEV_REGISTER_LAST, 0xE7),
    ADDRESS(TEVTEST_BP_ALPHA_COMPARE, 0xF3),
    ADDRESS(TEVTEST_BP_TEV_KONST_SELECT_FIRST, 0xF6),
    ADDRESS(TEVTEST_BP_MASK, 0xFE),
    ADDRESS(TEVTEST_CP_MATRIX_INDEX_A, 0x30),
    ADDRESS(TEVTEST_CP_MATRIX_INDEX_B, 0x40),
    ADDRESS(TEVTEST_CP_VCD_LO, 0x50),
    ADDRESS(TEVTEST_CP_VCD_HI, 0x60),
    ADDRESS(TEVTEST_CP_VAT_A, 0x70),
    ADDRESS(TEVTEST_CP_VAT_B, 0x80),
    ADDRESS(TEVTEST_CP_VAT_C, 0x90),
    ADDRESS(TEVTEST_XF_REGISTER_FIRST, 0x1000),
    ADDRESS(TEVTEST_XF_CLIP_MODE, 0x1005),
    ADDRESS(TEVTEST_XF_VERTEX_COUNTS, 0x1008),
    ADDRESS(TEVTEST_XF_COLOR_CHANNEL_COUNT, 0x1009),
    ADDRESS(TEVTEST_XF_AMBIENT_COLOR_FIRST, 0x100A),
    ADDRESS(TEVTEST_XF_MATERIAL_COLOR_FIRST, 0x100C),
    ADDRESS(TEVTEST_XF_COLOR_CONTROL_FIRST, 0x100E),
    ADDRESS(TEVTEST_XF_ALPHA_CONTROL_FIRST, 0x1010),
    ADDRESS(TEVTEST_XF_POSITION_MATRIX_INDEX, 0x1018),
    ADDRESS(TEVTEST_XF_TEXTURE_MATRIX_INDEX, 0x1019),
    ADDRESS(TEVTEST_XF_VIEWPORT_FIRST, 0x101A),
    ADDRESS(TEVTEST_XF_PROJECTION_FIRST, 0x1020),
    ADDRESS(TEVTEST_XF_PROJECTION_TYPE, 0x1026),
    ADDRESS(TEVTEST_XF_TEXGEN_COUNT, 0x103F),
};

TEST(RegistersHeader, NamesTheHardwaresAddresses) {
  for (const Address& a : kAddresses) EXPECT_EQ(a.value, a.hardware) << a.name;
  // The families end where the next register begins: 16 TEV stages of two words, 4 TEV
  // registers of two and 8 konst selections.
  EXPECT_EQ(TEVTEST_BP_TEV_COLOR_ENV_FIRST + 2 * 16, TEVTEST_BP_TEV_REGISTER_FIRST);
  EXPECT_EQ(TEVTEST_BP_TEV_REGISTER_FIRST + 2 * 4 - 1, TEVTEST_BP_TEV_REGISTER_LAST);
  EXPECT_EQ(TEVTEST_BP_TEV_KONST_SELECT_FIRST + 8, TEVTEST_BP_MASK);
  EXPECT_EQ(TEVTEST_XF_REGISTER_COUNT, 0x100);
}

struct Field {
  const char* name;
  unsigned position, width;
  unsigned hardware_position, hardware_width;
};

constexpr std::pair<unsigned, unsigned> PositionAndWidth(unsigned position, unsigned width) {
  return {position, width};
}

#define FIELD(name, position, width) \
  Field{#name, PositionAndWidth(name).first, PositionAndWidth(name).second, position, width}

const Field kFields[] = {
    FIELD(TEVTEST_GEN_MODE_TEXGENS, 0, 4),
    FIELD(TEVTEST_GEN_MODE_COLOR_CHANNELS, 4, 3),
    FIELD(TEVTEST_GEN_MODE_TEV_STAGES, 10, 4),
    FIELD(TEVTEST_GEN_MODE_CULL, 14, 2),
    FIELD(TEVTEST_PE_CONTROL_PIXEL_FORMAT, 0, 3),
    FIELD(TEVTEST_COPY_LEFT, 0, 10),
    FIELD(TEVTEST_COPY_TOP, 10, 10),
    FIELD(TEVTEST_COPY_WIDTH, 0, 10),
    FIELD(TEVTEST_COPY_HEIGHT, 10, 10),
    FIELD(TEVTEST_COPY_DESTINATION_ADDRESS, 0, 24),
    FIELD(TEVTEST_COPY_DESTINATION_STRIDE_UNITS, 0, 10),
    FIELD(TEVTEST_COPY_TRIGGER_FORMAT, 3, 4),
    FIELD(TEVTEST_COPY_TRIGGER_GAMMA, 7, 2),
    FIELD(TEVTEST_COPY_TRIGGER_HALF_SCALE, 9, 1),
    FIELD(TEVTEST_COPY_TRIGGER_CLEAR, 11, 1),
    FIELD(TEVTEST_COPY_TRIGGER_FRAME_TO_FIELD, 12, 2),
    FIELD(TEVTEST_CLEAR_RED, 0, 8),
    FIELD(TEVTEST_CLEAR_ALPHA, 8, 8),
    FIELD(TEVTEST_CLEAR_BLUE, 0, 8),
    FIELD(TEVTEST_CLEAR_GREEN, 8, 8),
    FIELD(TEVTEST_CLEAR_DEPTH_VALUE, 0, 24),
    FIELD(TEVTEST_TEV_REGISTER_LOW, 0, 11),
    FIELD(TEVTEST_TEV_REGISTER_HIGH, 12, 11),
    FIELD(TEVTEST_TEV_REGISTER_KONST, 23, 1),
    FIELD(TEVTEST_TEV_COLOR_D, 0, 4),
    FIELD(TEVTEST_TEV_COLOR_C, 4, 4),
    FIELD(TEVTEST_TEV_COLOR_B, 8, 4),
    FIELD(TEVTEST_TEV_COLOR_A, 12, 4),
    FIELD(TEVTEST_TEV_ALPHA_RSWAP, 0, 2),
    FIELD(TEVTEST_TEV_ALPHA_TSWAP, 2, 2),
    FIELD(TEVTEST_TEV_ALPHA_D, 4, 3),
    FIELD(TEVTEST_TEV_ALPHA_C, 7, 3),
    FIELD(TEVTEST_TEV_ALPHA_B, 10, 3),
    FIELD(TEVTEST_TEV_ALPHA_A, 13, 3),
    FIELD(TEVTEST_TEV_BIAS, 16, 2),
    FIELD(TEVTEST_TEV_OP, 18, 1),
    FIELD(TEVTEST_TEV_CLAMP, 19, 1),
    FIELD(TEVTEST_TEV_SCALE, 20, 2),
    FIELD(TEVTEST_TEV_DEST, 22, 2),
    FIELD(TEVTEST_KSEL_SWAP_FIRST, 0, 2),
    FIELD(TEVTEST_KSEL_SWAP_SECOND, 2, 2),
    FIELD(TEVTEST_KSEL_COLOR_EVEN, 4, 5),
    FIELD(TEVTEST_KSEL_ALPHA_EVEN, 9, 5),
    FIELD(TEVTEST_KSEL_COLOR_ODD, 14, 5),
    FIELD(TEVTEST_KSEL_ALPHA_ODD, 19, 5),
};

TEST(RegistersHeader, NamesTheHardwaresFields) {
  for (const Field& f : kFields) {
    EXPECT_EQ(f.position, f.hardware_position) << f.name;
    EXPECT_EQ(f.width, f.hardware_width) << f.name;
  }
}

// Words worked by hand from the hardware's layouts.
TEST(RegistersHeader, TakesWordsApartByTheirFields) {
  EXPECT_EQ(tevtest_bits(0x00000410, TEVTEST_GEN_MODE_COLOR_CHANNELS), 1u);
  EXPECT_EQ(tevtest_bits(0x00000410, TEVTEST_GEN_MODE_TEV_STAGES), 1u);  // two stages
  EXPECT_EQ(tevtest_bits(0x0000A000, TEVTEST_COPY_TOP), 40u);
  EXPECT_EQ(tevtest_bits(0xE082800A, TEVTEST_TEV_REGISTER_LOW), 10u);   // red
  EXPECT_EQ(tevtest_bits(0xE082800A, TEVTEST_TEV_REGISTER_HIGH), 40u);  // alpha
  EXPECT_EQ(tevtest_bits(0xE082800A, TEVTEST_TEV_REGISTER_KONST), 1u);
  EXPECT_EQ(tevtest_bits(0xE181401E, TEVTEST_TEV_REGISTER_LOW), 30u);   // blue
  EXPECT_EQ(tevtest_bits(0xE181401E, TEVTEST_TEV_REGISTER_HIGH), 20u);  // green
  // The stand-in's first stage: colour = texture colour (d 8, a, b, c Zero), clamped.
  EXPECT_EQ(tevtest_bits(0xC008FFF8, TEVTEST_TEV_COLOR_D), 8u);
  EXPECT_EQ(tevtest_bits(0xC008FFF8, TEVTEST_TEV_COLOR_C), 15u);
  EXPECT_EQ(tevtest_bits(0xC008FFF8, TEVTEST_TEV_COLOR_A), 15u);
  EXPECT_EQ(tevtest_bits(0xC008FFF8, TEVTEST_TEV_CLAMP), 1u);
  EXPECT_EQ(tevtest_bits(0xC008FFF8, TEVTEST_TEV_BIAS), 0u);
  EXPECT_EQ(tevtest_bits(0xC108FFC0, TEVTEST_TEV_ALPHA_D), 4u);  // texture alpha
  EXPECT_EQ(tevtest_bits(0xC108FFC0, TEVTEST_TEV_ALPHA_B), 7u);
  EXPECT_EQ(tevtest_bits(0xC0C00000, TEVTEST_TEV_DEST), 3u);
  // Konst selections: 0xF6000010 selects 7/8 (1) for stage 0's colour, 0xF6000200 for its alpha.
  EXPECT_EQ(tevtest_bits(0xF6000010, TEVTEST_KSEL_COLOR_EVEN), 1u);
  EXPECT_EQ(tevtest_bits(0xF6000200, TEVTEST_KSEL_ALPHA_EVEN), 1u);
  EXPECT_EQ(tevtest_bits(0xF6000200, TEVTEST_KSEL_COLOR_EVEN), 0u);
  EXPECT_EQ(tevtest_bits(0xF6F80000, TEVTEST_KSEL_ALPHA_ODD), 31u);
  // The copy format is stored rotated: RGBA8 (6) as 12, format 9 as 3.
  EXPECT_EQ(tevtest_copy_format(0x52000063), 6u);
  EXPECT_EQ(tevtest_bits(0x52000063, TEVTEST_COPY_TRIGGER_CLEAR), 0u);
  EXPECT_EQ(tevtest_copy_format(3u << 3), 9u);
  EXPECT_EQ(tevtest_copy_format(1u << 3), 8u);
  EXPECT_EQ(tevtest_copy_format(14u << 3 | 0x807u), 7u);  // other bits set around it
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The code of a source: comments, string and character literals blanked, lines kept.
std::string Code(const std::filesystem::path& path) {
  const std::string text = Contents(path);
  std::string code;
  enum { kCode, kLineComment, kBlockComment, kQuoted } state = kCode;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i], next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case kCode:
        if (c == '/' && next == '/') state = kLineComment;
        else if (c == '/' && next == '*') state = kBlockComment, ++i;
        else if (c == '"' || c == '\'') state = kQuoted, quote = c;
        else code += c;
        break;
      case kLineComment:
        if (c == '\n') state = kCode, code += c;
        break;
      case kBlockComment:
        if (c == '*' && next == '/') state = kCode, ++i, code += ' ';
        else if (c == '\n') code += c;
        break;
      case kQuoted:
        if (c == '\\') ++i;
        else if (c == quote) state = kCode, code += ' ';
        break;
    }
  }
  return code;
}

std::vector<std::filesystem::path> SourcesUnder(const std::string& folder) {
  std::vector<std::filesystem::path> sources;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(TEVTEST_SOURCE_DIR "/" + folder)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h" || extension == ".c"))
      sources.push_back(entry.path());
  }
  return sources;
}

// A hex number where a register address goes: indexing a register file, in a register load,
// compared with an address, as a case of a switch over addresses, an address plus an offset,
// or the XF registers' base.
const std::regex kRawRegisterNumber(
    R"(\b(bp|cp|xf_regs)\s*\[\s*0x|\bLoad(Bp|Cp|Xf)\s*\(\s*(static_cast<\w+>\s*\(\s*)?\(*0x|)"
    R"(\bBeginLoadXf\s*\(\s*0x|\baddress\s*(==|!=|<=|>=|<)\s*0x|\bcase\s+0x|)"
    R"(\b0x[0-9A-Fa-f]{2}u?\s*\+\s*(2u?\s*\*\s*)?\(?\w|\b0x1000\b)");

TEST(RegistersHeader, IsTheOnlyPlaceThatNumbersARegisterOnTheHostSide) {
  const std::filesystem::path header =
      std::filesystem::path(TEVTEST_SOURCE_DIR) / "host/include/tevtest/registers.h";
  std::size_t sources = 0;
  for (const char* folder : {"host", "examples"}) {
    for (const std::filesystem::path& source : SourcesUnder(folder)) {
      if (source == header) continue;
      ++sources;
      std::smatch raw;
      const std::string code = Code(source);
      EXPECT_FALSE(std::regex_search(code, raw, kRawRegisterNumber))
          << source << ": " << raw.str() << " (name it in tevtest/registers.h)";
    }
  }
  EXPECT_GT(sources, 100u);
}

// The pattern finds the forms it looks for (and not a plain mask or a count).
TEST(RegistersHeader, TheSearchFindsRawRegisterNumbers) {
  for (const char* raw :
       {"x = gpu->bp[0x52];", "LoadBp(0x4F000000 | r);", "LoadCp(static_cast<u8>(0x70 + f), v);",
        "LoadXf(0x1005, 0);", "BeginLoadXf(0x101A, 6);", "if (address == 0x45)",
        "case 0x47:", "const u32 a = 0xC0u + 2u * stage;", "a >= 0x1000"})
    EXPECT_TRUE(std::regex_search(std::string(raw), kRawRegisterNumber)) << raw;
  for (const char* fine : {"content & 0xFFFFFF", "std::array<uint32_t, 0x100> bp{};",
                           "bp[TEVTEST_BP_COPY_TRIGGER]", "value | 0x0008"})
    EXPECT_FALSE(std::regex_search(std::string(fine), kRawRegisterNumber)) << fine;
}

// The program keeps its own register headers and the reference GPU its own reading of the
// words: neither includes the other's.
TEST(RegistersHeader, ProgramAndReferenceGpuShareNoRegisterCode) {
  const std::regex include(R"(#\s*include\s*[<"]([^>"]+)[>"])");
  std::set<std::string> program_headers;
  for (const char* folder : {"gxtest", "Common", "common"})
    for (const std::filesystem::path& source : SourcesUnder(folder)) {
      if (source.extension() == ".h") program_headers.insert(source.filename().string());
      const std::string code = Contents(source);
      for (std::sregex_iterator i(code.begin(), code.end(), include), end; i != end; ++i)
        EXPECT_NE((*i)[1].str().rfind("tevtest/", 0), 0u) << source << " includes " << (*i)[1];
    }
  ASSERT_TRUE(program_headers.count("BPMemory.h"));
  // An include of the reference GPU is its own when it is found beside the source or in the
  // host's folders; otherwise it must not be one of the program's headers.
  const std::filesystem::path host = std::filesystem::path(TEVTEST_SOURCE_DIR) / "host";
  for (const std::filesystem::path& source : SourcesUnder("host/gpu")) {
    const std::string code = Contents(source);
    for (std::sregex_iterator i(code.begin(), code.end(), include), end; i != end; ++i) {
      const std::string name = (*i)[1].str();
      bool own = false;
      for (const std::filesystem::path& folder : {source.parent_path(), host, host / "include"})
        own = own || std::filesystem::exists(folder / name);
      EXPECT_TRUE(own || !program_headers.count(std::filesystem::path(name).filename().string()))
          << source << " includes the program's " << name;
    }
  }
}

}  // namespace

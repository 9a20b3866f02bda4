/*
 * Reads a file's ELF identification, header and program header table with positioned reads, and
 * turns the first mismatch into a phrase that a caller can put after the file's name; an empty
 * string means that nothing was found. The checks run from the smallest read to the largest, and
 * each relies on the ones before it: the header struct is read only once class and byte order
 * match, and the segment table only once its entry size and extent have been checked.
 */
#include "elf_check.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tevhost {
namespace {

constexpr unsigned char kHostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kHostByteOrder =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
#if defined(__x86_64__)
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t kHostMachine = EM_386;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t kHostMachine = EM_ARM;
#elif defined(__powerpc64__)
constexpr uint16_t kHostMachine = EM_PPC64;
#elif defined(__powerpc__)
constexpr uint16_t kHostMachine = EM_PPC;
#elif defined(__riscv)
constexpr uint16_t kHostMachine = EM_RISCV;
#else
// EM_NONE makes CheckHeader skip the machine comparison, so on such a host only class, byte order,
// type and layout decide.
constexpr uint16_t kHostMachine = EM_NONE;  // not checked
#endif

// Closes the file when it goes.
struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

// Loops because pread may return fewer bytes than asked. False means an error or the end of the
// file came first, and the buffer may then be partly filled.
bool ReadAt(int fd, void* into, size_t size, uint64_t offset) {
  auto* p = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

const char* ClassName(unsigned char c) {
  return c == ELFCLASS64 ? "64-bit" : c == ELFCLASS32 ? "32-bit" : "of no known class";
}

const char* ByteOrderName(unsigned char d) {
  return d == ELFDATA2LSB ? "little-endian" : d == ELFDATA2MSB ? "big-endian" : "of no known byte order";
}

std::string TypeProblem(uint16_t type) {
  switch (type) {
    case ET_DYN: return {};
    case ET_EXEC: return "is an executable, not a shared object";
    case ET_REL: return "is an object file, not a shared object (link it with -shared)";
    case ET_CORE: return "is a core dump, not a shared object";
    default: return "is an ELF file of type " + std::to_string(type) + ", not a shared object";
  }
}

std::string Truncated(const char* what, uint64_t end, uint64_t size) {
  return "is truncated: " + std::string(what) + " ends at byte " + std::to_string(end) +
         ", but the file has " + std::to_string(size) + " bytes";
}

// The header's fields, once its class and byte order are the host's.
std::string CheckHeader(const ElfW(Ehdr) & header, uint64_t size) {
  if (std::string type = TypeProblem(header.e_type); !type.empty()) return type;
  if (kHostMachine != EM_NONE && header.e_machine != kHostMachine)
    return "is built for ELF machine " + std::to_string(header.e_machine) + ", not this one (" +
           std::to_string(kHostMachine) + ")";
  if (header.e_phnum == 0) return "has no program headers";
  // The table is later read straight into an array of this struct, so any other entry size would
  // misplace every entry after the first.
  if (header.e_phentsize != sizeof(ElfW(Phdr)))
    return "has program headers of " + std::to_string(header.e_phentsize) + " bytes, not " +
           std::to_string(sizeof(ElfW(Phdr)));
  // For example, 9 entries of 56 bytes at offset 64 end at byte 568, so a 500-byte file is
  // reported as truncated.
  const uint64_t end = uint64_t{header.e_phoff} + uint64_t{header.e_phnum} * header.e_phentsize;
  if (end > size) return Truncated("its program header table", end, size);
  return {};
}

std::string CheckSegments(const std::vector<ElfW(Phdr)>& segments, uint64_t size) {
  bool loadable = false;
  for (size_t i = 0; i < segments.size(); ++i) {
    const ElfW(Phdr)& s = segments[i];
    // Noted before the empty-segment skip, so a loadable segment with only zero-filled memory
    // still counts.
    loadable = loadable || s.p_type == PT_LOAD;
    // A segment without file bytes cannot reach past the end, so its offset does not matter.
    if (s.p_filesz == 0) continue;
    const uint64_t end = uint64_t{s.p_offset} + s.p_filesz;
    // The first test catches a sum that wrapped round 64 bits and would otherwise look small. A
    // segment ending exactly at the file size passes.
    if (end < s.p_offset || end > size)
      return Truncated(("its segment " + std::to_string(i)).c_str(), end, size);
  }
  return loadable ? std::string() : "has no loadable segment";
}

}  // namespace

std::string CheckSharedObjectFile(const std::string& path) {
  OpenFile file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::string("cannot be opened: ") + std::strerror(errno);
  struct stat st;
  if (fstat(file.fd, &st) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  // Every bound below rests on st_size, which gives a content length for regular files.
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  const uint64_t size = static_cast<uint64_t>(st.st_size);

  unsigned char ident[EI_NIDENT] = {};
  // Only the 4 magic bytes are needed here, so a 10-byte file that starts with them is called
  // truncated by the next check, not foreign.
  if (size < SELFMAG || !ReadAt(file.fd, ident, SELFMAG, 0) ||
      std::memcmp(ident, ELFMAG, SELFMAG) != 0)
    return "is not an ELF file";
  if (size < EI_NIDENT || !ReadAt(file.fd, ident, EI_NIDENT, 0))
    return "is truncated: " + std::to_string(size) + " bytes, shorter than an ELF header";
  if (ident[EI_CLASS] != kHostClass)
    return std::string("is a ") + ClassName(ident[EI_CLASS]) + " ELF file, but this machine is " +
           ClassName(kHostClass);
  if (ident[EI_DATA] != kHostByteOrder)
    return std::string("is a ") + ByteOrderName(ident[EI_DATA]) + " ELF file, but this machine is " +
           ByteOrderName(kHostByteOrder);

  ElfW(Ehdr) header;
  if (size < sizeof header || !ReadAt(file.fd, &header, sizeof header, 0))
    return "is truncated: " + std::to_string(size) + " bytes, shorter than an ELF header";
  if (std::string wrong = CheckHeader(header, size); !wrong.empty()) return wrong;

  // The count is a nonzero 16-bit value, which keeps this allocation small.
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!ReadAt(file.fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff))
    return "cannot be read: its program headers";
  return CheckSegments(segments, size);
}

}  // namespace tevhost

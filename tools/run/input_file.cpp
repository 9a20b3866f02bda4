/*
 * Reads a whole regular file of bounded size into a string, or explains in `error` why it will
 * not. read_input_file opens first and then examines the open descriptor, so the type and size it
 * checks belong to the very file that read_all reads. The remaining functions compute and word the
 * limit on the memory for holding a file's content.
 */
#include "tools/run/input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/run/printable_text.h"

namespace tevclient {
namespace {

std::string_view kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

// Whole mebibytes are shortened, so 268435456 gives "256 MiB", while 1000 stays "1000 bytes".
std::string size_text(std::size_t bytes) {
  if (bytes % (1 << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  return fmt::format("{} bytes", bytes);
}

// Owns a file descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice. A negative value, from a failed open, is not closed.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to max_bytes + 1 bytes, so that a file that grew past the limit is noticed.
bool read_all(int fd, std::size_t max_bytes, std::string& text, int& error_number) {
  char buffer[64 * 1024];
  while (text.size() <= max_bytes) {
    // The loop condition keeps this at 1 or more, so a read of 0 bytes can only mean the end of
    // the file. With a limit of 100 and 100 bytes held, it asks for 1 more.
    const std::size_t want = std::min(sizeof buffer, max_bytes + 1 - text.size());
    const ssize_t got = ::read(fd, buffer, want);
    // A signal interrupted the read before any data came, which is no error, so it is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_number = errno;
      return false;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace

std::optional<std::string> read_input_file(const std::string& path, std::string& error,
                                           std::size_t max_bytes) {
  const std::string name = printable_text(path, 300);
  // Sets `error` and returns nullopt, so each refusal below is a single return statement.
  const auto refuse = [&](std::string_view reason) {
    error = fmt::format("cannot read {}: {}", name, reason);
    return std::nullopt;
  };
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return refuse(std::strerror(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return refuse(std::strerror(errno));
  if (S_ISDIR(status.st_mode)) return refuse(std::strerror(EISDIR));
  if (!S_ISREG(status.st_mode)) {
    return refuse(fmt::format("{}, not a regular file", kind_of_file(status.st_mode)));
  }
  const auto too_large = [&] {
    return refuse(fmt::format("larger than the {} an input file may have", size_text(max_bytes)));
  };
  // Refuses by the reported size before any memory is reserved. The size is checked again after
  // reading, since the file may have grown in between.
  if (static_cast<unsigned long long>(status.st_size) > max_bytes) return too_large();
  std::string text;
  text.reserve(static_cast<std::size_t>(status.st_size));
  int error_number = 0;
  if (!read_all(file.get(), max_bytes, text, error_number)) return refuse(std::strerror(error_number));
  if (text.size() > max_bytes) return too_large();
  return text;
}

// The text itself is not included: a file of 1 MiB gives 3 + 64 = 67 MiB.
long long input_holding_limit(std::size_t text_bytes) {
  return 3 * static_cast<long long>(text_bytes) + input_holding_constant;
}

std::string input_too_large(std::size_t text_bytes) {
  const auto mebibytes = [](long long bytes) { return fmt::format("{:.1f} MiB", bytes / 1048576.0); };
  return fmt::format("is {} and would take more than {} to hold (at most 3 times its size and {} "
                     "besides its text)",
                     mebibytes(static_cast<long long>(text_bytes)),
                     mebibytes(input_holding_limit(text_bytes)), mebibytes(input_holding_constant));
}

}  // namespace tevclient

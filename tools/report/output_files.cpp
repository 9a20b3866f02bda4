#include "tools/report/output_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tevclient {
namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A new empty file beside `path`, open for writing; -1 with errno set on failure.
int temporary_beside(const std::string& path, std::string& temporary) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  temporary = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + "." + name +
              ".tmp-XXXXXX";
  return mkstemp(temporary.data());
}

std::string cannot_write(const std::string& path, int error) {
  return fmt::format("cannot write {}: {}", path, std::strerror(error));
}

// Where the bytes for `path` go. A results file is written whole beside its place and renamed
// over it, so that a reader never sees half of it; a link is followed first, so that the link
// stays and its file is replaced. A device, a FIFO or a socket (--json /dev/null,
// /dev/stdout, a pipe) is written in place: renaming over it would delete it.
struct OutputTarget {
  std::string path;      // the link's file, or `path` itself
  bool in_place = false;  // not a regular file: written as it is
};

OutputTarget output_target(const std::string& path) {
  OutputTarget target{path, false};
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code ignored;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ignored);
    if (!resolved.empty()) target.path = resolved.string();
  }
  struct stat info {};
  target.in_place = stat(target.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
                    !S_ISDIR(info.st_mode);
  return target;
}

}  // namespace

std::optional<std::string> output_path_problem(const std::string& given) {
  if (given.empty()) return "an output file name is empty";
  const OutputTarget target = output_target(given);
  const std::string& path = target.path;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return cannot_write(given, EISDIR);
  if (target.in_place) {
    if (access(path.c_str(), W_OK) != 0) return cannot_write(given, errno);
    return std::nullopt;
  }
  std::string temporary;
  const int fd = temporary_beside(path, temporary);
  if (fd < 0) {
    // mkstemp's ENOENT means the folder is missing; say which.
    if (errno == ENOENT) {
      return fmt::format("cannot write {}: the folder {} does not exist", given, folder_of(path));
    }
    return cannot_write(given, errno);
  }
  ::close(fd);
  ::unlink(temporary.c_str());
  return std::nullopt;
}

std::optional<std::string> output_paths_problem(
    const std::vector<std::pair<std::string, std::string>>& outputs) {
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      std::error_code ignored;
      if (outputs[i].second == outputs[k].second ||
          std::filesystem::weakly_canonical(outputs[i].second, ignored) ==
              std::filesystem::weakly_canonical(outputs[k].second, ignored)) {
        return fmt::format("{} and {} name the same file {}", outputs[k].first, outputs[i].first,
                           outputs[i].second);
      }
    }
    if (auto problem = output_path_problem(outputs[i].second)) return problem;
  }
  return std::nullopt;
}

bool write_file_whole(const std::string& path, std::string_view content, std::string& error) {
  return write_file_by_parts(path, [content](const FileSink& sink) { sink(content); }, error);
}

namespace {

struct InPlaceWait {
  std::function<bool()> give_up;
  double stall_seconds = 10;
};
InPlaceWait& in_place_wait() {
  static InPlaceWait wait;
  return wait;
}

// Waits until `fd` (opened without blocking) takes more bytes; the errno that ends the wait
// (ETIMEDOUT after the stall limit, EINTR when told to give up), or 0.
int wait_for_room(int fd, std::chrono::steady_clock::time_point stalled_since) {
  constexpr int slice_milliseconds = 100;
  const InPlaceWait& wait = in_place_wait();
  while (true) {
    if (wait.give_up && wait.give_up()) return EINTR;
    if (std::chrono::steady_clock::now() - stalled_since >
        std::chrono::duration<double>(wait.stall_seconds)) {
      return ETIMEDOUT;
    }
    pollfd entry{fd, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, slice_milliseconds);
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return errno;
  }
}

// Writes all of `bytes`; the errno of a failed write, or 0. A descriptor opened without
// blocking is waited on while it is full.
int write_all(int fd, std::string_view bytes) {
  auto progress_at = std::chrono::steady_clock::now();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (const int failure = wait_for_room(fd, progress_at)) return failure;
      continue;
    }
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    progress_at = std::chrono::steady_clock::now();
  }
  return 0;
}

}  // namespace

namespace {

// Runs `produce` into `fd` through a buffer; the errno of the first failed write, or 0.
int write_parts(int fd, const std::function<void(const FileSink&)>& produce) {
  constexpr std::size_t buffer_size = 256 * 1024;
  std::string buffer;
  buffer.reserve(buffer_size);
  int failure = 0;
  const FileSink sink = [&](std::string_view part) {
    if (failure) return;
    if (buffer.size() + part.size() > buffer_size) {
      failure = write_all(fd, buffer);
      buffer.clear();
      if (!failure && part.size() > buffer_size) failure = write_all(fd, part);
      if (failure || part.size() > buffer_size) return;
    }
    buffer += part;
  };
  produce(sink);
  if (!failure) failure = write_all(fd, buffer);
  return failure;
}

bool write_in_place(const std::string& given, const std::string& path,
                    const std::function<void(const FileSink&)>& produce, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = errno == ENXIO ? fmt::format("cannot write {}: nothing reads the FIFO", given)
                           : cannot_write(given, errno);
    return false;
  }
  const int failure = write_parts(fd, produce);
  if (::close(fd) != 0 && failure == 0) {
    error = cannot_write(given, errno);
    return false;
  }
  if (failure == ETIMEDOUT) {
    error = fmt::format("cannot write {}: its reader took nothing for {} s", given,
                        in_place_wait().stall_seconds);
  } else if (failure == EINTR) {
    error = fmt::format("cannot write {}: its reader was still not done at the deadline or "
                        "interrupt",
                        given);
  } else if (failure) {
    error = cannot_write(given, failure);
  }
  return failure == 0;
}

}  // namespace

void set_in_place_wait(std::function<bool()> give_up, double stall_seconds) {
  in_place_wait() = {std::move(give_up), stall_seconds};
}

bool write_file_by_parts(const std::string& given, const std::function<void(const FileSink&)>& produce,
                         std::string& error) {
  const OutputTarget target = output_target(given);
  if (target.in_place) return write_in_place(given, target.path, produce, error);
  const std::string& path = target.path;
  std::string temporary;
  const int fd = temporary_beside(path, temporary);
  if (fd < 0) {
    error = cannot_write(given, errno);
    return false;
  }
  // mkstemp makes the file private; a results file gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  int failure = write_parts(fd, produce);
  // On disk before it takes the place of the old file: a crash leaves one of them whole.
  if (!failure && ::fsync(fd) != 0) failure = errno;
  if (failure) {
    error = cannot_write(given, failure);
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }
  if (::close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = cannot_write(given, errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace tevclient

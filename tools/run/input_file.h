// The files the client reads (--expectations, --baseline, --from-json): regular files of a
// bounded size, read whole. Anything else is refused with the system's reason.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tevclient {

// Far above any real run's file (a full failing run's --json is about 15 MB), low enough that
// a mistaken path to a huge file or a device ends the client at once.
inline constexpr std::size_t max_input_file_bytes = std::size_t{256} << 20;

// The contents of the regular file at `path`, or nullopt with `error` saying why not
// ("cannot read known.txt: No such file or directory"). A FIFO or device is refused without
// being read, and opening one never waits for a writer.
std::optional<std::string> read_input_file(const std::string& path, std::string& error,
                                           std::size_t max_bytes = max_input_file_bytes);

}  // namespace tevclient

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

// Holding what an input file says may take at most 3 times its size and this much (for a small
// file with much in it), besides its text, which is read whole: 4 times its size in all.
inline constexpr long long input_holding_constant = 64LL << 20;
long long input_holding_limit(std::size_t text_bytes);
// "is 8.0 MiB and would take more than 88.0 MiB to hold (at most 3 times its size and 64.0 MiB
// besides its text)": why a file too large to hold is refused.
std::string input_too_large(std::size_t text_bytes);

// The contents of the regular file at `path`, or nullopt with `error` saying why not
// ("cannot read known.txt: No such file or directory"). A FIFO or device is refused without
// being read, and opening one never waits for a writer.
std::optional<std::string> read_input_file(const std::string& path, std::string& error,
                                           std::size_t max_bytes = max_input_file_bytes);

}  // namespace tevclient

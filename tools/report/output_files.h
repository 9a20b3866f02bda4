// Results files: checked before a run, written whole or not at all.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tevclient {

// Why `path` could not be written ("cannot write x: Permission denied"), or nothing. Tries a
// file of its own beside it, so the folder, its permissions and the disk are all checked.
std::optional<std::string> output_path_problem(const std::string& path);

// The first problem among the named output paths (a folder, an unwritable place, or two
// options naming one file), or nothing. Each entry is {option, path}.
std::optional<std::string> output_paths_problem(
    const std::vector<std::pair<std::string, std::string>>& outputs);

// Writes `content` to a new file beside `path` and renames it over `path`, so that readers
// see the old file or the whole new one. On failure returns false and sets `error`.
bool write_file_whole(const std::string& path, std::string_view content, std::string& error);

// The same for content made in parts: `produce` hands each part to the sink it is given,
// which writes it through a small buffer, so the whole never needs to be in memory.
using FileSink = std::function<void(std::string_view part)>;
// A FIFO, a pipe or a device (written in place) is opened without blocking: a FIFO that
// nobody reads is refused at once. While its reader is slow the writer waits, asking `give_up`
// every tenth of a second (the deadline, an interrupt) and giving up after `stall_seconds`
// without progress. Set once, before the files are written.
void set_in_place_wait(std::function<bool()> give_up, double stall_seconds);
bool write_file_by_parts(const std::string& path, const std::function<void(const FileSink&)>& produce,
                         std::string& error);

}  // namespace tevclient

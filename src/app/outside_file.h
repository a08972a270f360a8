#pragma once
// Files that someone else may have put in our way (a player's cover, the music
// player's plug-ins, a handler's desktop entry): a named pipe, a device or a
// huge file must never stall or swamp the reading thread, and a file we go on
// to replace is never written through a symbolic link.
#include "app/private_files.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace capsulon {

enum class LinkUse {
    follow, // a link to a regular file is read like the file
    refuse, // a link is an error (files we go on to replace)
};

struct OutsideFile {
    std::string content;
    mode_t mode = 0; // permission bits
};

struct OutsideFileError {
    std::string text;
};

// The whole content of the regular file at `path` when it holds at most
// `max_bytes`. The file is examined before it is opened, so a device is never
// opened, opened without blocking in case it was swapped for a pipe in between,
// and checked again on the open descriptor. Otherwise the system's text for the
// failing call, "Is a directory", "not a regular file", "Too many levels of
// symbolic links" (a refused link) or "File too large" (also for a file that
// grows past the cap while it is read).
std::variant<OutsideFile, OutsideFileError> read_outside_file(const std::filesystem::path& path,
                                                              std::size_t max_bytes,
                                                              LinkUse links = LinkUse::follow);

// Truncates the existing regular file at `path` and writes `bytes` into it; a
// link, a pipe or a device is refused. The error text, or nothing.
std::optional<std::string> overwrite_regular_file(const std::filesystem::path& path,
                                                  std::string_view bytes);

// Creates the file at `path` only if nothing is there (a link included), with
// the permission bits `mode`. The descriptor, or -1 with `error` set.
UniqueFd create_exclusive_file(const std::filesystem::path& path, mode_t mode, std::string& error);

} // namespace capsulon

#pragma once
// Files that others put on disk (a player's cover, the music player's
// plug-ins): opened without waiting on a pipe or device, checked to be regular
// files within a size cap before a byte is read, and never written through a
// symbolic link.
#include "app/private_files.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace capsulon {

enum class LinkUse {
    follow, // a link to a regular file is read like the file
    refuse, // a link is an error (files we go on to replace)
};

struct RegularFile {
    std::string content;
    mode_t mode = 0; // permission bits
};

// The whole content of the regular file at `path` when it holds at most
// `max_bytes`; otherwise nothing, with `error` set to the reason. The file is
// examined before it is opened, so a device is never opened, and opened
// without blocking in case it was swapped for a pipe in between.
std::optional<RegularFile> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes, LinkUse links,
                                             std::string& error);

// Truncates the existing regular file at `path` and writes `bytes` into it; a
// link, a pipe or a device is refused. The error text, or nothing.
std::optional<std::string> overwrite_regular_file(const std::filesystem::path& path,
                                                  std::string_view bytes);

// Creates the file at `path` only if nothing is there (a link included), with
// the permission bits `mode`. The descriptor, or -1 with `error` set.
UniqueFd create_exclusive_file(const std::filesystem::path& path, mode_t mode, std::string& error);

} // namespace capsulon

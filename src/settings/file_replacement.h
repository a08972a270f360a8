#pragma once
// Replacing a file's whole content atomically: the text goes into a temporary
// file beside it (".NAME.capsulon-tmp-" and 16 hex digits, created exclusively,
// never through a link), which is then renamed over the file. When the file's
// place holds a link (a dotfiles repository, say), the file it leads to is
// replaced and the link kept; only a regular file (or none) is ever replaced.
//
// A save killed midway leaves its temporary file behind; such leftovers are
// removed at the next save and at start. Every save holds a shared lock on
// the folder while its temporary file exists, and leftovers are only removed
// under the exclusive lock, so a save running in another process at that
// moment never loses its file.
#include "platform/file_system_calls.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace capsulon {

// The file that `path` leads to once every link on the way is followed
// (relative links from the link's own folder); `path` itself when it is no link.
std::filesystem::path link_target(const std::filesystem::path& path);

// "PATH is not a regular file; it was left as it is".
std::string not_replaced_text(const std::filesystem::path& target);

// Whether `name` is one of our temporary files for the file `file_name`:
// ".FILE_NAME.capsulon-tmp-" and 16 lowercase hexadecimal digits.
bool is_temporary_file_name(std::string_view name, std::string_view file_name);

// What a replacement did: the error text when it failed; the name the old file
// was kept under when it was kept aside.
struct Replacement {
    std::optional<std::string> error;
    std::optional<std::filesystem::path> kept_aside_as;
};

// The names an old file is kept aside under, in the order they are tried:
// NAME.bad, then NAME.bad.1, NAME.bad.2 and so on; `index` 0 is the first.
std::string aside_name(std::string_view file_name, unsigned int index);

// Replaces the content of the file at `path` (or of its link's target) with
// `text`, mode `mode`. With `keep_aside`, the old file is first kept under the
// first free aside_name(), claimed atomically so that no file of that name is
// ever replaced. The error is the operating system's text, or
// not_replaced_text() when something other than a regular file is in the way
// (nothing is touched then). The calls that not every file system supports
// go through `calls`.
Replacement replace_file_content(const std::filesystem::path& path, std::string_view text,
                                 unsigned int mode, bool keep_aside, FileSystemCalls& calls);

// Removes the leftover temporary files of `path` (or of its link's target),
// unless a save is running right now.
void remove_stale_temporary_files(const std::filesystem::path& path);

} // namespace capsulon

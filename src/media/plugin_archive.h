#pragma once
// Rebuilding the packed plug-in PluginMarket.plugin (a ZIP archive) with its
// main.js pointed at the official source.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace capsulon {

// Decompressed content of all entries together: more is a read failure.
inline constexpr std::size_t max_archive_content_bytes = 64u * 1024u * 1024u;
// The packed file itself: larger is a read failure. Above the content cap, so
// that stored entries within it still fit.
inline constexpr std::size_t max_archive_file_bytes = 2 * max_archive_content_bytes;

struct ArchiveRebuild {
    bool main_script_changed = false;
    std::string error; // empty: the temporary archive is complete
};

// Writes every entry of the archive held in `archive_bytes` into a fresh
// archive at `temporary`, in the same order, names with "/" separators,
// directory entries stored, file entries deflated, all with fixed times and
// modes; a top-level main.js (any case) gets the official source. Whatever sits
// at `temporary` is removed first, a link itself rather than its target; the
// new file is created there exclusively with the permission bits `mode`.
ArchiveRebuild rebuild_plugin_archive(std::string_view archive_bytes,
                                      const std::filesystem::path& temporary, mode_t mode);

} // namespace capsulon

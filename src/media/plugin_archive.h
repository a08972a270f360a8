#pragma once
// Rebuilding the packed plug-in PluginMarket.plugin (a ZIP archive) with its
// main.js pointed at the official source.
#include <cstddef>
#include <filesystem>
#include <string>

namespace capsulon {

// Decompressed content of all entries together: more is a read failure.
inline constexpr std::size_t max_archive_content_bytes = 64u * 1024u * 1024u;

struct ArchiveRebuild {
    bool main_script_changed = false;
    std::string error; // empty: the temporary archive is complete
};

// Writes every entry of `archive` into a fresh archive at `temporary`, in the
// same order, names with "/" separators, directory entries stored, file entries
// deflated, all with fixed times and modes; a top-level main.js (any case) gets
// the official source. `archive` itself is never written.
ArchiveRebuild rebuild_plugin_archive(const std::filesystem::path& archive,
                                      const std::filesystem::path& temporary);

} // namespace capsulon

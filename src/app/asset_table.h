#pragma once
// The pages built into the program: one Brotli stream per file, looked up by key.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace capsulon {

// One embedded file. `key` is "/" + its path in the page folder ("/assets/main-XXXXXXXX.js");
// `data` is one complete Brotli stream holding the whole file.
struct AssetEntry {
    const char* key;
    std::size_t key_length;
    const unsigned char* data;
    std::size_t data_length;

    std::string_view key_view() const { return {key, key_length}; }
};

// A read-only view over a table of entries. `key_order` lists every row number once, sorted by
// key (bytewise), and is what lookups search; the order of `entries` itself means nothing.
// `script_digests` holds "'sha256-<base64>'" for each script file, in key order.
struct AssetTable {
    std::span<const AssetEntry> entries;
    std::span<const std::uint32_t> key_order;
    std::span<const std::string_view> script_digests;
};

// The table generated at build time from the page build's output (library capsulon_assets).
const AssetTable& embedded_asset_table();

} // namespace capsulon

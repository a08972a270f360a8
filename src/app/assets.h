#pragma once
// Reading embedded pages and answering the webview's requests for them.
#include "app/asset_table.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

// Row numbers of `entries` sorted by key, as `AssetTable::key_order` expects.
std::vector<std::uint32_t> key_order_of(std::span<const AssetEntry> entries);

// The row with exactly this key (bytewise, case matters), or null.
const AssetEntry* find_asset(const AssetTable& table, std::string_view key);

// Decodes one complete Brotli stream; nothing when it is damaged, truncated or followed by
// stray bytes.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream);

// The file under `key`, decompressed; nothing when the key is absent or its stream does not decode.
std::optional<std::string> asset_bytes(const AssetTable& table, std::string_view key);

// What the page scheme answers for one request.
struct AssetResponse {
    bool found = false;
    std::string key;          // the key that answered
    std::string bytes;        // the file, decompressed
    std::string content_type; // e.g. "text/javascript"
    std::string error;        // "asset not found: {path}" when !found
};

// Maps a request path (relative to the app's origin, query and fragment allowed) to a file:
// the path itself, then path + ".html", path + "/index.html", then "index.html".
AssetResponse serve_asset(const AssetTable& table, std::string_view request_path);

// The key a request path names before any fallback: query, fragment and one trailing "/"
// dropped, percent-escapes decoded, empty taken as "index.html", leading "/" ensured.
std::string asset_path_of_request(std::string_view request_path);

// Content type from the bytes first (HTML, WOFF/WOFF2, TrueType), else from the last suffix
// of the requested path, else "application/octet-stream".
std::string asset_content_type(std::string_view bytes, std::string_view request_path);

} // namespace capsulon

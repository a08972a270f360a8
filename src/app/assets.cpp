/*
 * Answers a page request from the embedded table. The request path is normalised to a key, a short
 * list of fallback keys is tried by binary search, the first file that decodes is decompressed
 * whole, and its content type is judged from its bytes before its name. Nothing is cached, so a
 * repeated request decompresses the file again. Lookups depend on key_order being sorted by the
 * same byte order that find_asset compares with.
 */
#include "app/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace capsulon {
namespace {

// Lets the unique_ptr release the decoder on every way out of brotli_decompress, including the
// early failures.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using DecoderPtr = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// Gives 0 to 15, so 'c' and 'C' are both 12, or -1 for anything else, which percent_decode takes
// as "not an escape".
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%41" becomes "A"; an escape without two hex digits stays as written.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" passes at i = 0 because 2 < 3, while "%4"
        // fails and is copied as written. Output is not scanned again, so "%2541" becomes "%41"
        // and not "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Ignores case in the text only, so the tag must be given in lower case.
bool starts_with_tag(std::string_view text, std::string_view tag) {
    if (text.size() < tag.size())
        return false;
    for (std::size_t i = 0; i < tag.size(); ++i) {
        if (ascii_lower(text[i]) != tag[i])
            return false;
    }
    if (text.size() == tag.size())
        return true;
    // The tag name has to end here; otherwise "<header>" would count as "<head".
    const char next = text[tag.size()];
    return next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r' ||
           next == '\f';
}

// A document that opens with a doctype or one of the outer HTML elements.
bool looks_like_html(std::string_view bytes) {
    // Skips a UTF-8 byte order mark, which would otherwise hide the opening tag.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    const auto first = bytes.find_first_not_of(" \t\n\r\f");
    if (first == std::string_view::npos)
        return false;
    bytes.remove_prefix(first);
    static constexpr std::array<std::string_view, 4> tags = {"<!doctype html", "<html", "<head",
                                                             "<body"};
    return std::any_of(tags.begin(), tags.end(),
                       [&](std::string_view tag) { return starts_with_tag(bytes, tag); });
}

// Looks for the dot in the last path segment only: "/lib/x.min.js" gives "js", and "/v1.2/page"
// gives an empty suffix.
std::string_view last_suffix(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

} // namespace

// Sorts row numbers instead of the entries, so the table itself can stay constant and in any
// order.
std::vector<std::uint32_t> key_order_of(std::span<const AssetEntry> entries) {
    std::vector<std::uint32_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<std::uint32_t>(i);
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return entries[a].key_view() < entries[b].key_view();
    });
    return order;
}

const AssetEntry* find_asset(const AssetTable& table, std::string_view key) {
    const auto less = [&](std::uint32_t row, std::string_view wanted) {
        return table.entries[row].key_view() < wanted;
    };
    const auto it = std::lower_bound(table.key_order.begin(), table.key_order.end(), key, less);
    // lower_bound stops at the first key not less than the wanted one, which may be a different
    // key, so equality is still checked.
    if (it == table.key_order.end() || table.entries[*it].key_view() != key)
        return nullptr;
    return &table.entries[*it];
}

std::optional<std::string> brotli_decompress(std::span<const unsigned char> stream) {
    DecoderPtr decoder{BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)};
    if (!decoder)
        return std::nullopt;

    // Start at the compressed size and double whenever the decoder runs out of room.
    std::string out(std::max<std::size_t>(stream.size(), 64), '\0');
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    std::size_t written = 0;
    for (;;) {
        // Worked out afresh in each pass, because the resize below may move the buffer.
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
        std::size_t available_out = out.size() - written;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        written = out.size() - available_out;
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Stray bytes after the end: not one complete stream.
            if (available_in != 0) {
                return std::nullopt;
            }
            out.resize(written);
            return out;
        }
        // Doubling keeps the bytes already written: a 100-byte stream holding 350 bytes goes
        // through buffers of 100, 200 and 400, then is cut to 350. The minimum of 64 keeps an
        // empty stream from starting at size zero, which doubling could never grow.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            out.resize(out.size() * 2);
            continue;
        }
        return std::nullopt; // damaged, or ended before the stream did
    }
}

std::optional<std::string> asset_bytes(const AssetTable& table, std::string_view key) {
    const AssetEntry* entry = find_asset(table, key);
    if (entry == nullptr)
        return std::nullopt;
    return brotli_decompress({entry->data, entry->data_length});
}

std::string asset_path_of_request(std::string_view request_path) {
    // The query is cut before decoding, so an escaped "%3F" stays in the key as a question mark.
    // "/docs/?a=1" becomes "/docs", and "/" becomes empty and then "/index.html".
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (path.ends_with('/'))
        path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    if (decoded.empty())
        decoded = "index.html";
    if (!decoded.starts_with('/'))
        decoded.insert(decoded.begin(), '/');
    return decoded;
}

std::string asset_content_type(std::string_view bytes, std::string_view request_path) {
    // The bytes come first because a fallback may answer with a page whose request path has no
    // suffix or a misleading one: "/main.js" answered by an HTML index is still "text/html".
    if (looks_like_html(bytes))
        return "text/html";
    if (bytes.starts_with("wOFF") || bytes.starts_with("wOF2"))
        return "application/font-woff";
    // The length is explicit because the literal starts with a zero byte; without it the view
    // would be empty and match every file.
    if (bytes.starts_with(std::string_view("\x00\x01\x00\x00", 4)) || bytes.starts_with("true")) {
        return "application/font-sfnt";
    }
    const std::string_view suffix = last_suffix(request_path);
    if (suffix == "js" || suffix == "mjs")
        return "text/javascript";
    if (suffix == "css")
        return "text/css";
    if (suffix == "html")
        return "text/html";
    if (suffix == "svg")
        return "image/svg+xml";
    return "application/octet-stream";
}

AssetResponse serve_asset(const AssetTable& table, std::string_view request_path) {
    const std::string path = asset_path_of_request(request_path);
    // For "/about" the keys are "/about", "/about.html", "/about/index.html" and "/index.html". An
    // entry that does not decode is passed over just like an absent one.
    const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html",
                                                   "/index.html"};
    for (const std::string& key : candidates) {
        std::optional<std::string> bytes = asset_bytes(table, key);
        if (!bytes)
            continue;
        AssetResponse response;
        response.found = true;
        response.key = key;
        // Judged by the requested path, not by the key that answered.
        response.content_type = asset_content_type(*bytes, path);
        response.bytes = std::move(*bytes);
        return response;
    }
    AssetResponse missing;
    missing.error = "asset not found: " + path;
    return missing;
}

} // namespace capsulon

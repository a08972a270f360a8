/*
 * Cuts a text into pieces at separators, strips sentence punctuation from their ends and keeps the
 * pieces that pass the address check. for_each_piece passes views into the caller's text to the
 * visitor in find_urls, which counts every accepted address but copies only the first ones into
 * strings. extract_urls is the same pass without a limit.
 */
#include "links/url_extraction.h"

#include "app/utf8.h"
#include "links/unicode_space.h"
#include "links/url_check.h"

#include <cstddef>
#include <limits>
#include <optional>

namespace capsulon {
namespace {

constexpr std::string_view split_marks = "\"'()<>[]{|}";
constexpr std::string_view edge_marks = "!,.;?";

bool is_separator(char32_t c) {
    // The range test must come before the cast: narrowed to a char, U+0128 would become 0x28, an
    // opening parenthesis, and split the text.
    return is_unicode_white_space(c) ||
           (c < 0x80 && split_marks.find(static_cast<char>(c)) != std::string_view::npos);
}

// Calls `visit` with each piece in turn; a list of them would be larger than the text.
template <typename Visit> void for_each_piece(std::string_view text, Visit&& visit) {
    std::size_t piece_start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t char_start = pos;
        char32_t c = 0;
        if (!decode_utf8(text, pos, c)) {
            ++pos; // a stray byte belongs to the piece
            continue;
        }
        if (is_separator(c)) {
            visit(text.substr(piece_start, char_start - piece_start));
            piece_start = pos;
        }
    }
    // No separator ends the last piece. It may be empty, which the visitor rejects like any other
    // non-address.
    visit(text.substr(piece_start));
}

std::string_view trim_edge_marks(std::string_view piece) {
    const auto begin = piece.find_first_not_of(edge_marks);
    if (begin == std::string_view::npos) {
        return {};
    }
    const auto end = piece.find_last_not_of(edge_marks);
    return piece.substr(begin, end - begin + 1);
}

bool is_web_address(std::string_view piece) {
    const bool web_scheme = piece.starts_with("http://") || piece.starts_with("https://");
    return web_scheme && piece.size() > 10 &&
           std::holds_alternative<std::string>(validate_url(piece));
}

} // namespace

FoundUrls find_urls(std::string_view text, std::size_t max_kept) {
    FoundUrls found;
    std::optional<std::string_view> previous;
    for_each_piece(text, [&](std::string_view raw) {
        const std::string_view piece = trim_edge_marks(raw);
        // Compared with the last accepted address, not the last piece: in "X and X" the second X
        // is dropped, in "X Y X" it is kept.
        if (previous == piece || !is_web_address(piece)) {
            return;
        }
        previous = piece;
        ++found.total;
        if (found.first.size() < max_kept) {
            found.first.emplace_back(piece);
        }
    });
    return found;
}

std::vector<std::string> extract_urls(std::string_view text) {
    return find_urls(text, std::numeric_limits<std::size_t>::max()).first;
}

} // namespace capsulon

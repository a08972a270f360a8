#include "lyrics/search_terms.h"

#include "links/unicode_space.h"

namespace capsulon {

namespace {

// Cuts out every `open`…`close` group; groups do not nest, so the first closing
// character ends a group and a stray one stays. An unclosed group cuts the rest.
void remove_bracket_groups(std::string& text, char open, char close) {
    for (;;) {
        const auto start = text.find(open);
        if (start == std::string::npos) {
            return;
        }
        const auto end = text.find(close, start + 1);
        if (end == std::string::npos) {
            text.erase(start);
            return;
        }
        text.erase(start, end - start + 1);
    }
}

} // namespace

std::string clean_title_for_search(std::string_view title) {
    std::string text(title);
    remove_bracket_groups(text, '(', ')');
    remove_bracket_groups(text, '[', ']');
    if (const auto dash = text.find(" - "); dash != std::string::npos) {
        text.erase(dash);
    }
    return std::string(trim_unicode_space(text));
}

std::string main_artist_for_search(std::string_view artist) {
    const auto separator = artist.find_first_of("/,");
    return std::string(trim_unicode_space(artist.substr(0, separator)));
}

} // namespace capsulon

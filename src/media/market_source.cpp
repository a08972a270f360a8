/*
 * Replaces one base address with another throughout a text, and turns arbitrary bytes into valid
 * UTF-8. Both build a new string in one forward pass.
 */
#include "media/market_source.h"

#include "app/utf8.h"

namespace capsulon {

SwappedSource swap_market_source_url(std::string_view text) {
    SwappedSource result;
    result.text.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(market_mirror_base); at != std::string_view::npos;
         at = text.find(market_mirror_base, from)) {
        result.text.append(text.substr(from, at - from));
        result.text.append(market_repository_base);
        // The search resumes behind the match in the input, so inserted text is never searched
        // again.
        from = at + market_mirror_base.size();
        result.changed = true;
    }
    result.text.append(text.substr(from));
    return result;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        char32_t ignored = 0;
        if (decode_utf8(bytes, pos, ignored)) {
            text.append(bytes.substr(start, pos - start));
        } else {
            // U+FFFD takes three bytes, so the result can outgrow the space reserved.
            text.append("\xEF\xBF\xBD");
            ++pos;
        }
    }
    return text;
}

} // namespace capsulon

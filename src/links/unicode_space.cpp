#include "links/unicode_space.h"

#include "app/utf8.h"

#include <cstddef>

namespace capsulon {

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
    // Leading: decode forward until the first character that is not space.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        char32_t c = 0;
        if (!decode_utf8(text, next, c) || !is_unicode_white_space(c)) {
            break;
        }
        begin = next;
    }
    // Trailing: remember where the last non-space character ended.
    std::size_t end = begin;
    std::size_t pos = begin;
    while (pos < text.size()) {
        char32_t c = 0;
        if (!decode_utf8(text, pos, c)) {
            ++pos;
            end = pos;
        } else if (!is_unicode_white_space(c)) {
            end = pos;
        }
    }
    return text.substr(begin, end - begin);
}

} // namespace capsulon

/*
 * Decodes UTF-8 one sequence at a time and builds validation on top: a text is valid when decoding
 * reaches its end. Trimming a cut character looks only at the last bytes and does not validate the
 * rest.
 */
#include "app/utf8.h"

namespace capsulon {

bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& out) {
    if (pos >= text.size()) {
        return false;
    }
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        out = lead;
        ++pos;
        return true;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, so two-byte leads start at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (pos + length > text.size()) {
        return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0u) != 0x80u) {
            return false;
        }
        // Each continuation byte adds six bits: E4 BD A0 goes from 0x4 to 0x13D to 0x4F60.
        value = (value << 6) | (next & 0x3Fu);
    }
    // Some bad sequences have a valid lead and are caught only here: E0 80 80 (overlong), ED A0 80
    // (a surrogate) and F4 90 80 80 (0x110000).
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return false;
    }
    pos += length;
    out = value;
    return true;
}

std::string_view without_cut_character(std::string_view text) {
    // A character is at most 4 bytes: its start is among the last 3.
    const std::size_t earliest = text.size() < 3 ? 0 : text.size() - 3;
    for (std::size_t start = text.size(); start > earliest;) {
        --start;
        const auto byte = static_cast<unsigned char>(text[start]);
        if ((byte & 0xC0u) == 0x80u) {
            continue; // inside a character
        }
        const std::size_t length = byte >= 0xF5   ? 1 // no character starts so
                                   : byte >= 0xF0 ? 4
                                   : byte >= 0xE0 ? 3
                                   : byte >= 0xC2 ? 2
                                                  : 1;
        // "a" followed by E4 BD: the lead needs 3 bytes but only 2 are there, so just "a" remains.
        return text.size() - start < length ? text.substr(0, start) : text;
    }
    // Reached when the text is empty or its last three bytes are all continuation bytes, as in a
    // complete 4-byte character.
    return text;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    char32_t ignored = 0;
    while (pos < text.size()) {
        if (!decode_utf8(text, pos, ignored)) {
            return false;
        }
    }
    return true;
}

} // namespace capsulon

#pragma once
// Strict UTF-8 reading: no overlong forms, no surrogates, nothing past U+10FFFF.
#include <cstddef>
#include <string_view>

namespace capsulon {

// Decodes the sequence at `pos` (ASCII included) and moves `pos` past it;
// false on malformed input, with `pos` unchanged.
bool decode_utf8(std::string_view text, std::size_t& pos, char32_t& out);

bool is_valid_utf8(std::string_view text);

// `text` without the start of a multi-byte character that a cut left at its
// end; anything else, invalid bytes included, stays as it is.
std::string_view without_cut_character(std::string_view text);

} // namespace capsulon

#pragma once
#include <string_view>

namespace capsulon {

// Characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// The text without White_Space characters at either end. Bytes that are not
// valid UTF-8 count as text, never as space.
std::string_view trim_unicode_space(std::string_view text);

} // namespace capsulon

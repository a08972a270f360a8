#pragma once
#include <string>
#include <string_view>

namespace capsulon {

// Undoes a desktop entry value's escapes (\s \n \t \r \\); any other
// backslash pair is kept as it is.
std::string unescape_desktop_string(std::string_view raw);

} // namespace capsulon

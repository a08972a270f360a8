#pragma once
// Fills "{}" placeholders in order (the toolchain's library has no std::format yet).
#include <initializer_list>
#include <string>
#include <string_view>

namespace capsulon {

inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto value = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
            value != values.end()) {
            out.append(*value++);
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

} // namespace capsulon

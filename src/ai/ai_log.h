#pragma once
// The AI diagnostics: one "[AI]" or "[AI Detect]" line each, on standard output.
// No line ever carries the API key.
#include <iostream>
#include <string_view>

namespace capsulon {

inline void print_ai_line(std::string_view line) {
    std::cout << line << '\n' << std::flush;
}

} // namespace capsulon

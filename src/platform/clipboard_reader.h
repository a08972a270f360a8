#pragma once
#include <optional>
#include <string>

namespace capsulon {

// The desktop clipboard's text, as UTF-8.
struct ClipboardReader {
    virtual ~ClipboardReader() = default;
    // Nullopt when the clipboard holds no text or cannot be read right now.
    virtual std::optional<std::string> read_text() = 0;
};

} // namespace capsulon

#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace capsulon {

// The desktop clipboard's text, as UTF-8.
struct ClipboardReader {
    virtual ~ClipboardReader() = default;
    // Nullopt when the clipboard holds no text or cannot be read right now.
    virtual std::optional<std::string> read_text() = 0;
    // A count that rises whenever the clipboard may have got new content, so a
    // reader can skip reading while it stands still. Nullopt when the desktop
    // cannot tell: then every poll reads.
    virtual std::optional<std::uint64_t> change_count() const { return std::nullopt; }
};

} // namespace capsulon

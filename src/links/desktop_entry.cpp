/*
 * Replaces backslash escapes in a single left-to-right pass.
 */
#include "links/desktop_entry.h"

#include <cstddef>

namespace capsulon {

std::string unescape_desktop_string(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A lone backslash at the very end has no partner and is copied as it is.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        // Takes the pair's second character too, so it cannot open another escape: two backslashes
        // and an "n" give a backslash and "n", not a line break.
        const char next = raw[++i];
        switch (next) {
        case 's':
            out.push_back(' ');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case '\\':
            out.push_back('\\');
            break;
        default:
            // Not a string escape: kept as it is.
            out.push_back('\\');
            out.push_back(next);
        }
    }
    return out;
}

} // namespace capsulon

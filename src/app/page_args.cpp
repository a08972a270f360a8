#include "app/page_args.h"

namespace capsulon {

bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::string nesting_refusal_text() {
    return "page call nested deeper than " + std::to_string(max_page_call_depth) + " levels";
}

ParsedArgs parse_page_args(std::string_view text) {
    ParsedArgs parsed;
    if (nests_deeper_than(text, max_page_call_depth)) {
        return parsed;
    }
    parsed.value = Json::parse(text, nullptr, false);
    parsed.valid = !parsed.value.is_discarded();
    if (!parsed.valid) {
        parsed.value = Json(); // not JSON: treated as no arguments object at all
    }
    return parsed;
}

} // namespace capsulon

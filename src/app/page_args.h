#pragma once
// Reading the raw text of a page call: its nesting is bounded before anything
// walks it, then it is parsed as JSON.
#include "app/json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace capsulon {

// Far deeper than any call of our pages nests (a list of link handlers is three
// levels), and shallow enough for every recursive walk of a JSON value.
inline constexpr std::size_t max_page_call_depth = 64;

// Whether `text` has more than `limit` arrays and objects open at once. A single
// pass over the bytes that skips strings; it needs no valid JSON.
bool nests_deeper_than(std::string_view text, std::size_t limit);

// The rejection of a call nested deeper than max_page_call_depth.
std::string nesting_refusal_text();

// The text with each "\\u" escape of a lone UTF-16 surrogate (a high half not
// followed by its low half, or a low half on its own) written as "\\ufffd";
// nothing when the text has none. JSON.stringify writes such escapes for a
// string cut inside an emoji, and the JSON reader refuses them. Strings are
// followed as JSON has them; the text need not be valid JSON.
std::optional<std::string> repair_lone_surrogate_escapes(std::string_view text);

// The page's JSON text, lone surrogates read as U+FFFD; discarded when it is
// not JSON.
Json parse_page_json(std::string_view text);

struct ParsedArgs {
    Json value; // null when the text is not JSON or nests too deeply
    bool valid = false;
};

ParsedArgs parse_page_args(std::string_view text);

} // namespace capsulon

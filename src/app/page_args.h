#pragma once
// Parsing the raw arguments of a page call without losing repeated keys.
#include "app/json.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace capsulon {

// JSON pointer of an object inside the arguments → the keys it named more than
// once, in the order they were repeated. A generic JSON value keeps only the
// last of a repeated key, so the parser records them on the side.
using DuplicateKeys = std::map<std::string, std::vector<std::string>>;

struct ParsedArgs {
    Json value; // null when the text is not JSON
    DuplicateKeys duplicates;
    bool valid = false;
};

ParsedArgs parse_page_args(std::string_view text);

// JSON pointer segment escaping ("~" → "~0", "/" → "~1").
std::string json_pointer_segment(std::string_view key);

} // namespace capsulon

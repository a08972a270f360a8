#pragma once
// Single place that includes nlohmann/json: it must come before any X11 header,
// which defines None, Bool, Status, True and False as macros.
#include <nlohmann/json.hpp>

#include <string>

namespace capsulon {

using Json = nlohmann::json;                // generic values: keys sorted
using OrderedJson = nlohmann::ordered_json; // typed records: field order kept

// Compact text; invalid UTF-8 from outside becomes U+FFFD, non-finite numbers null.
inline std::string to_json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
inline std::string to_json_text(const OrderedJson& value) {
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace capsulon

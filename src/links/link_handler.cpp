/*
 * Converts link handlers to and from JSON and supplies the default list. Reading accepts a handler
 * either as an object with named fields or as an array with the values in fixed order; both routes
 * store values through the same helper, so type checks and messages agree. Results carry either a
 * value or an error text, and the first error ends the reading. A list is read whole or not at
 * all.
 */
#include "links/link_handler.h"

#include <array>
#include <string_view>

namespace capsulon {

LinkHandlers default_link_handlers() {
    return {LinkHandler{
        .id = "quark-default",
        .name = "夸克网盘",
        .pattern = R"(https://pan\.quark\.cn/s/[a-zA-Z0-9]+)",
        .app_path = "",
        .enabled = false,
    }};
}

// These key names must match those the reader looks for, or written handlers could not be read
// back.
OrderedJson link_handler_to_json(const LinkHandler& handler) {
    OrderedJson object = OrderedJson::object();
    object["id"] = handler.id;
    object["name"] = handler.name;
    object["pattern"] = handler.pattern;
    object["app_path"] = handler.app_path;
    object["enabled"] = handler.enabled;
    return object;
}

OrderedJson link_handlers_to_json(const LinkHandlers& handlers) {
    OrderedJson list = OrderedJson::array();
    for (const LinkHandler& handler : handlers) {
        list.push_back(link_handler_to_json(handler));
    }
    return list;
}

namespace {

std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        // With the replace handler, invalid UTF-8 in the string is substituted; the default
        // handler would throw while the error message is being built.
        return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

// The order is shared: a name's index here selects the member in text_field, the slot in `seen`
// and the position in the array form. Index 4, one past the end, stands for "enabled".
constexpr std::array<std::string_view, 4> text_fields = {"id", "name", "pattern", "app_path"};

std::string* text_field(LinkHandler& handler, std::size_t index) {
    std::array<std::string*, 4> fields = {&handler.id, &handler.name, &handler.pattern,
                                          &handler.app_path};
    return fields[index];
}

// Stores one positional or named value into its field; returns the error, if any.
std::optional<std::string> take_field(LinkHandler& handler, std::size_t index, const Json& value) {
    // Indexes 0 to 3 are the texts; whatever comes after is taken as "enabled", so callers must
    // not pass an index above 4.
    if (index < text_fields.size()) {
        if (!value.is_string()) {
            return json_type_error(value, "a string");
        }
        *text_field(handler, index) = value.get<std::string>();
        return std::nullopt;
    }
    if (!value.is_boolean()) {
        return json_type_error(value, "a boolean");
    }
    handler.enabled = value.get<bool>();
    return std::nullopt;
}

LinkHandlerRead failure(std::string error) {
    return LinkHandlerRead{std::nullopt, std::move(error)};
}

// The four texts are required, while "enabled" may be absent and then keeps the value a new
// LinkHandler has. A wrong type is reported before a missing field, because presence is checked
// only after all keys were read.
LinkHandlerRead read_object(const Json& object) {
    LinkHandler handler;
    std::array<bool, 4> seen{};
    for (const auto& [key, value] : object.items()) {
        std::size_t index = 0;
        while (index < text_fields.size() && text_fields[index] != key) {
            ++index;
        }
        // "enabled" also ends the search at index 4, so the key itself must be compared to tell it
        // from an unknown one.
        if (index == text_fields.size() && key != "enabled") {
            continue; // another program's key: not kept
        }
        if (auto error = take_field(handler, index, value)) {
            return failure(*error);
        }
        // "enabled" has no slot in `seen`, being optional.
        if (index < seen.size()) {
            seen[index] = true;
        }
    }
    for (std::size_t index = 0; index < seen.size(); ++index) {
        if (!seen[index]) {
            return failure("missing field `" + std::string(text_fields[index]) + "`");
        }
    }
    return LinkHandlerRead{handler, {}};
}

LinkHandlerRead read_array(const Json& array) {
    LinkHandler handler;
    const std::size_t length = array.size();
    // Values are checked before the length, so ["a", 5] fails with "invalid type: integer `5`,
    // expected a string" and not with its length of 2. The bound of 5 keeps surplus elements away
    // from take_field.
    for (std::size_t index = 0; index < length && index < 5; ++index) {
        if (auto error = take_field(handler, index, array[index])) {
            return failure(*error);
        }
    }
    // Four elements are enough: as in the object form, "enabled" may be left out.
    if (length < 4) {
        return failure("invalid length " + std::to_string(length) +
                       ", expected struct LinkHandler with 5 elements");
    }
    if (length > 5) {
        return failure("invalid length " + std::to_string(length) +
                       ", expected fewer elements in array");
    }
    return LinkHandlerRead{handler, {}};
}

} // namespace

std::string json_type_error(const Json& found, std::string_view expected) {
    return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

LinkHandlerRead link_handler_from_json(const Json& value) {
    if (value.is_object()) {
        return read_object(value);
    }
    if (value.is_array()) {
        return read_array(value);
    }
    return failure(json_type_error(value, "struct LinkHandler"));
}

LinkHandlersRead link_handlers_from_json(const Json& value) {
    if (!value.is_array()) {
        return LinkHandlersRead{std::nullopt, json_type_error(value, "a sequence")};
    }
    LinkHandlers handlers;
    handlers.reserve(value.size());
    for (const Json& element : value) {
        LinkHandlerRead read = link_handler_from_json(element);
        if (!read.handler) {
            // One bad element rejects the whole list; handlers read before it are dropped, and the
            // error does not say which element failed.
            return LinkHandlersRead{std::nullopt, std::move(read.error)};
        }
        handlers.push_back(std::move(*read.handler));
    }
    return LinkHandlersRead{std::move(handlers), {}};
}

} // namespace capsulon

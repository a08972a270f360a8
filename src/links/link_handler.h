#pragma once
#include "app/json.h"

#include <optional>
#include <string>
#include <vector>

namespace capsulon {

// One user-defined link handler: addresses matching `pattern` go to `app_path`.
struct LinkHandler {
    std::string id;
    std::string name;
    std::string pattern;
    std::string app_path;
    bool enabled = true;

    bool operator==(const LinkHandler&) const = default;
};

using LinkHandlers = std::vector<LinkHandler>;

// The list a fresh installation starts with: one disabled entry without a program.
LinkHandlers default_link_handlers();

// The object form, keys in field order; the array form is never written.
OrderedJson link_handler_to_json(const LinkHandler& handler);
OrderedJson link_handlers_to_json(const LinkHandlers& handlers);

// Either a record or the reason it could not be read.
struct LinkHandlerRead {
    std::optional<LinkHandler> handler;
    std::string error;
};
struct LinkHandlersRead {
    std::optional<LinkHandlers> handlers;
    std::string error;
};

// Reads the object form (unknown keys skipped, "enabled" optional) or the array
// form of four or five elements. Repeated keys must be caught by the text parser,
// since a parsed value has already collapsed them.
LinkHandlerRead link_handler_from_json(const Json& value);
// Reads a whole list; the first element that fails fails the list.
LinkHandlersRead link_handlers_from_json(const Json& value);

// The reader's wording for "found this, wanted that", shared by other typed readers.
std::string json_type_error(const Json& found, std::string_view expected);

} // namespace capsulon

/*
 * Turns the arguments of a page's command call into typed values that a command reads by key.
 * extract_arguments walks the declared specs in order: state, window and app come from the host
 * side, and the rest is read from the call's JSON by read_page_value. The first failure ends the
 * walk and comes back as a text for the caller. On success the values sit in a CommandArgs, whose
 * getters throw std::logic_error when a command asks for a key or kind it did not declare. So bad
 * input from the page is a returned text, and a mistake in the program is an exception.
 */
#include "app/command_args.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace capsulon {

namespace {

// The views may point into temporaries such as a std::to_string result: those live until the end
// of the calling expression, and the parts are copied before that.
std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (const auto part : parts) {
        out.append(part);
    }
    return out;
}

// A double as a float literal, always with a decimal point or an exponent, so
// 1500.0 reads "1500.0" and is plainly not the integer 1500.
std::string float_literal(double value) {
    std::array<char, 64> buffer{};
    // to_chars writes the shortest text that reads back as the same double and adds no terminating
    // zero, so the string is built up to result.ptr.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    // Infinity and NaN are left alone, as "inf.0" would make no sense; a text like "1e+30" already
    // shows that it is a float.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// How a found value is named in "invalid type" and "invalid value" details.
std::string describe_found(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return "null";
    case Json::value_t::boolean:
        return join({"boolean `", value.get<bool>() ? "true" : "false", "`"});
    case Json::value_t::number_integer:
        return join({"integer `", std::to_string(value.get<std::int64_t>()), "`"});
    case Json::value_t::number_unsigned:
        return join({"integer `", std::to_string(value.get<std::uint64_t>()), "`"});
    case Json::value_t::number_float:
        return join({"floating point `", float_literal(value.get<double>()), "`"});
    case Json::value_t::string:
        return join({"string ", to_json_text(value)});
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    }
    return "unknown value";
}

// For a value of the wrong JSON kind, as in "invalid type: integer `3`, expected a string". A
// value of the right kind that does not fit goes through invalid_value instead.
std::string invalid_type(const Json& found, std::string_view expected) {
    return join({"invalid type: ", describe_found(found), ", expected ", expected});
}

std::string invalid_value(const Json& found, std::string_view expected) {
    return join({"invalid value: ", describe_found(found), ", expected ", expected});
}

// Puts the outer frame around a detail: "invalid args `x` for command `c`: invalid type: null,
// expected f64".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail) {
    return join({"invalid args `", key, "` for command `", command, "`: ", detail});
}

bool is_integer(const Json& value) {
    return value.is_number_integer(); // signed or unsigned, never a fraction or exponent form
}

// A JSON integer within [low, high]; the detail on failure.
template <typename Int>
std::variant<ArgValue, std::string> read_integer(const Json& value, std::string_view expected) {
    if (!is_integer(value)) {
        return invalid_type(value, expected);
    }
    // Unsigned values are checked on their own, since one above the signed 64-bit maximum would
    // turn negative if read as int64. For i32, 2147483647 passes and 2147483648 is refused.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return invalid_value(value, expected);
        }
        return ArgValue{static_cast<Int>(number)};
    }
    const auto number = value.get<std::int64_t>();
    // Both ends are checked, as a signed number may also be positive. For i32, -2147483648 passes
    // and -2147483649 is refused; for i64 neither test can fail.
    if (number < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        number > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
        return invalid_value(value, expected);
    }
    return ArgValue{static_cast<Int>(number)};
}

double number_as_double(const Json& value) {
    // This test has to come first, because is_number_integer is also true for unsigned values.
    // Integers beyond 2^53 are rounded: 9007199254740993 becomes 9007199254740992.
    if (value.is_number_unsigned()) {
        return static_cast<double>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) {
        return static_cast<double>(value.get<std::int64_t>());
    }
    return value.get<double>();
}

float nearest_float(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    // Handled before the cast, because converting a finite double outside the float range is
    // undefined in C++. So 1e39 becomes infinity, while NaN and infinities go through the cast
    // unchanged.
    if (std::isfinite(value) && std::fabs(value) > largest) {
        // Out of single range: infinity with the sign, as the rounding rules give.
        return std::signbit(value) ? -std::numeric_limits<float>::infinity()
                                   : std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

// The order matters twice: handler_text_slot maps the same indexes to members, and the array form
// of a handler lists its texts in this order. A change here has to be made there too.
constexpr std::array<std::string_view, 4> handler_text_fields = {"id", "name", "pattern",
                                                                 "app_path"};
constexpr std::string_view handler_expected = "struct LinkHandler";

// Expects an index from 0 to 3; the default branch stands for 3. The pointer leads into the
// handler passed in and is valid only as long as that handler.
std::string* handler_text_slot(LinkHandler& handler, std::size_t index) {
    switch (index) {
    case 0:
        return &handler.id;
    case 1:
        return &handler.name;
    case 2:
        return &handler.pattern;
    default:
        return &handler.app_path;
    }
}

// Reads the form with named fields and ignores keys it does not know. With {"id": 5} the answer is
// the invalid type of id, although three other fields are missing as well.
std::variant<LinkHandler, std::string> read_handler_object(const Json& object) {
    LinkHandler handler;
    // Wrong types first, then missing fields, as a reader walking the object would.
    for (std::size_t i = 0; i < handler_text_fields.size(); ++i) {
        const auto it = object.find(std::string(handler_text_fields[i]));
        if (it != object.end()) {
            if (!it->is_string()) {
                return invalid_type(*it, "a string");
            }
            *handler_text_slot(handler, i) = it->get<std::string>();
        }
    }
    // "enabled" may be left out, in which case the handler keeps its default; if present it must
    // be a boolean, so null is refused.
    if (const auto it = object.find("enabled"); it != object.end()) {
        if (!it->is_boolean()) {
            return invalid_type(*it, "a boolean");
        }
        handler.enabled = it->get<bool>();
    }
    // Reports only the first missing field, in the order of handler_text_fields.
    for (const auto field : handler_text_fields) {
        if (!object.contains(std::string(field))) {
            return join({"missing field `", field, "`"});
        }
    }
    return handler;
}

// Reads the form by position: four texts, then optionally the enabled flag, which keeps its
// default when only four elements are given.
std::variant<LinkHandler, std::string> read_handler_array(const Json& array) {
    LinkHandler handler;
    // Types are checked before the length, and elements past the fifth are not looked at: [1]
    // fails on the type of its element, while ["a", "b"] fails with "invalid length 2".
    const std::size_t checked = std::min<std::size_t>(array.size(), 5);
    for (std::size_t i = 0; i < checked; ++i) {
        const Json& element = array[i];
        if (i < 4) {
            if (!element.is_string()) {
                return invalid_type(element, "a string");
            }
            *handler_text_slot(handler, i) = element.get<std::string>();
        } else {
            if (!element.is_boolean()) {
                return invalid_type(element, "a boolean");
            }
            handler.enabled = element.get<bool>();
        }
    }
    if (array.size() < 4 || array.size() > 5) {
        return join({"invalid length ", std::to_string(array.size()), ", expected ",
                     handler_expected, " with 5 elements"});
    }
    return handler;
}

// Takes objects and arrays, even mixed in one list, and an empty list is valid. One bad element
// fails the whole argument, so a command never sees a partial list.
std::variant<ArgValue, std::string> read_link_handlers(const Json& value) {
    if (!value.is_array()) {
        return invalid_type(value, "a sequence");
    }
    LinkHandlers handlers;
    handlers.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const Json& element = value[i];
        std::variant<LinkHandler, std::string> read;
        if (element.is_object()) {
            read = read_handler_object(element);
        } else if (element.is_array()) {
            read = read_handler_array(element);
        } else {
            return invalid_type(element, handler_expected);
        }
        if (auto* error = std::get_if<std::string>(&read)) {
            return std::move(*error);
        }
        handlers.push_back(std::move(std::get<LinkHandler>(read)));
    }
    return ArgValue{std::move(handlers)};
}

bool is_optional(ArgKind kind) {
    return kind == ArgKind::optional_text || kind == ArgKind::optional_boolean ||
           kind == ArgKind::optional_f64;
}

} // namespace

// These kinds are supplied by the host, and read_page_value refuses to read them from the page.
bool is_injected(ArgKind kind) {
    return kind == ArgKind::state || kind == ArgKind::window || kind == ArgKind::app;
}

std::string_view arg_kind_name(ArgKind kind) {
    switch (kind) {
    case ArgKind::state:
        return "state";
    case ArgKind::window:
        return "window";
    case ArgKind::app:
        return "app";
    case ArgKind::text:
        return "text";
    case ArgKind::optional_text:
        return "optional text";
    case ArgKind::boolean:
        return "boolean";
    case ArgKind::optional_boolean:
        return "optional boolean";
    case ArgKind::f64:
        return "f64";
    case ArgKind::optional_f64:
        return "optional f64";
    case ArgKind::f32:
        return "f32";
    case ArgKind::i64:
        return "i64";
    case ArgKind::i32:
        return "i32";
    case ArgKind::link_handler_list:
        return "list of LinkHandler";
    }
    return "unknown";
}

// Does not look for duplicates: if a key is added twice, get finds the first value and the second
// is out of reach.
void CommandArgs::add(std::string key, ArgValue value) {
    values_.emplace_back(std::move(key), std::move(value));
}

// The type must be exactly the stored alternative, with no conversion: text() on an argument
// declared as optional text throws, even when a string is present. The result refers into this
// object, so it must not outlive it.
template <typename T> const T& CommandArgs::get(std::string_view key) const {
    for (const auto& [name, value] : values_) {
        if (name == key) {
            if (const T* typed = std::get_if<T>(&value)) {
                return *typed;
            }
            throw std::logic_error(join({"command argument `", key, "` has another kind"}));
        }
    }
    throw std::logic_error(join({"command argument `", key, "` is not declared"}));
}

// Looks for the fixed key "state", so a spec of this kind has to use that key; window() and app()
// depend on "window" and "app" in the same way. The pointer is not null when it comes from
// extract_arguments, which refuses a null one.
AppState& CommandArgs::state() const {
    return *get<AppState*>("state");
}
// Returns its own counted handle, so the caller can keep the window handle after the arguments are
// gone.
std::shared_ptr<WindowHandle> CommandArgs::window() const {
    return get<std::shared_ptr<WindowHandle>>("window");
}
AppHandle& CommandArgs::app() const {
    return *get<AppHandle*>("app");
}
const std::string& CommandArgs::text(std::string_view key) const {
    return get<std::string>(key);
}
const std::optional<std::string>& CommandArgs::optional_text(std::string_view key) const {
    return get<std::optional<std::string>>(key);
}
bool CommandArgs::boolean(std::string_view key) const {
    return get<bool>(key);
}
std::optional<bool> CommandArgs::optional_boolean(std::string_view key) const {
    return get<std::optional<bool>>(key);
}
double CommandArgs::f64(std::string_view key) const {
    return get<double>(key);
}
std::optional<double> CommandArgs::optional_f64(std::string_view key) const {
    return get<std::optional<double>>(key);
}
float CommandArgs::f32(std::string_view key) const {
    return get<float>(key);
}
std::int64_t CommandArgs::i64(std::string_view key) const {
    return get<std::int64_t>(key);
}
std::int32_t CommandArgs::i32(std::string_view key) const {
    return get<std::int32_t>(key);
}
const LinkHandlers& CommandArgs::link_handlers(std::string_view key) const {
    return get<LinkHandlers>(key);
}

// Reads one page argument and returns either the value or a bare detail, which extract_arguments
// then frames. A null pointer means the key is absent, which is not the same as a JSON null.
std::variant<ArgValue, std::string> read_page_value(std::string_view command,
                                                    const ArgSpec& arg_spec, const Json* value) {
    const bool absent = value == nullptr;
    // Absent and null mean the same for optional kinds. For a required kind null goes on to the
    // type checks and fails there with "invalid type: null".
    if (is_optional(arg_spec.kind) && (absent || value->is_null())) {
        // Each kind needs an empty optional of its own type, because the getter later asks for
        // exactly that alternative.
        switch (arg_spec.kind) {
        case ArgKind::optional_text:
            return ArgValue{std::optional<std::string>{}};
        case ArgKind::optional_boolean:
            return ArgValue{std::optional<bool>{}};
        default:
            return ArgValue{std::optional<double>{}};
        }
    }
    if (absent) {
        return join({"command ", command, " missing required key ", arg_spec.key});
    }
    const Json& found = *value;
    switch (arg_spec.kind) {
    case ArgKind::text:
    case ArgKind::optional_text:
        if (!found.is_string()) {
            return invalid_type(found, "a string");
        }
        // The plain and optional kinds share the check but store different types, so that text()
        // and optional_text() each find their own.
        if (arg_spec.kind == ArgKind::text) {
            return ArgValue{found.get<std::string>()};
        }
        return ArgValue{std::optional<std::string>{found.get<std::string>()}};
    case ArgKind::boolean:
    case ArgKind::optional_boolean:
        if (!found.is_boolean()) {
            return invalid_type(found, "a boolean");
        }
        if (arg_spec.kind == ArgKind::boolean) {
            return ArgValue{found.get<bool>()};
        }
        return ArgValue{std::optional<bool>{found.get<bool>()}};
    case ArgKind::f64:
    case ArgKind::optional_f64:
        // Any JSON number will do, so the integer 5 is read as 5.0.
        if (!found.is_number()) {
            return invalid_type(found, "f64");
        }
        // Sizes and places: infinity or NaN would only travel on into the window.
        if (!std::isfinite(number_as_double(found))) {
            return invalid_value(found, "a finite f64");
        }
        if (arg_spec.kind == ArgKind::f64) {
            return ArgValue{number_as_double(found)};
        }
        return ArgValue{std::optional<double>{number_as_double(found)}};
    case ArgKind::f32:
        if (!found.is_number()) {
            return invalid_type(found, "f32");
        }
        return ArgValue{nearest_float(number_as_double(found))};
    // A fraction is refused even when it is whole: 3.0 gives "invalid type: floating point `3.0`,
    // expected i64".
    case ArgKind::i64:
        return read_integer<std::int64_t>(found, "i64");
    case ArgKind::i32:
        return read_integer<std::int32_t>(found, "i32");
    case ArgKind::link_handler_list:
        return read_link_handlers(found);
    case ArgKind::state:
    case ArgKind::window:
    case ArgKind::app:
        break;
    }
    // Reached only when a caller passes an injected kind; extract_arguments deals with those
    // before it calls this function.
    throw std::logic_error("injected argument read from the page");
}

std::string state_not_registered_text(std::string_view key, std::string_view command) {
    return join(
        {"the shared state for argument `", key, "` of command `", command, "` is not registered"});
}

std::string window_not_own_text() {
    return "the calling webview is not the only webview of its window";
}

std::string app_missing_text(std::string_view key, std::string_view command) {
    return join({"the application handle for argument `", key, "` of command `", command,
                 "` is not available"});
}

// Only declared keys are looked up, so extra keys from the page are ignored. Values are added in
// spec order, and the returned text always belongs to the first spec that failed.
ExtractResult extract_arguments(std::string_view command, const std::vector<ArgSpec>& specs,
                                const ArgSource& source) {
    CommandArgs out;
    for (const auto& arg_spec : specs) {
        switch (arg_spec.kind) {
        case ArgKind::state:
            if (source.state == nullptr) {
                return state_not_registered_text(arg_spec.key, command);
            }
            // Only the pointer is stored, so the state has to outlive the arguments; the same goes
            // for the application handle below.
            out.add(arg_spec.key, source.state);
            continue;
        case ArgKind::window:
            if (!source.window) {
                return window_not_own_text();
            }
            out.add(arg_spec.key, source.window);
            continue;
        case ArgKind::app:
            if (source.app == nullptr) {
                return app_missing_text(arg_spec.key, command);
            }
            out.add(arg_spec.key, source.app);
            continue;
        default:
            break;
        }
        // Checked only once a page value is needed, so a command with nothing but injected
        // arguments can still be called with a bytes payload.
        if (source.bytes_payload) {
            return invalid_args(arg_spec.key, command,
                                join({"command ", command, " expected a value for key ",
                                      arg_spec.key, " but the IPC call used a bytes payload"}));
        }
        // Stays null when there are no arguments, when they are not an object, or when the key is
        // missing. An optional argument then comes out empty, and a required one reports its
        // missing key.
        const Json* value = nullptr;
        if (source.args != nullptr && source.args->is_object()) {
            if (const auto it = source.args->find(arg_spec.key); it != source.args->end()) {
                value = &*it;
            }
        }
        // The value is copied out of the JSON here, so the finished arguments do not depend on
        // source.args.
        auto read = read_page_value(command, arg_spec, value);
        if (auto* detail = std::get_if<std::string>(&read)) {
            return invalid_args(arg_spec.key, command, *detail);
        }
        out.add(arg_spec.key, std::move(std::get<ArgValue>(read)));
    }
    return out;
}

} // namespace capsulon

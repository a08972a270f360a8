/*
 * Turns settings text into a record and back. Reading runs in stages, each of which can end it
 * with an error text: byte-order mark, nesting depth, JSON syntax, repeated keys, then the type of
 * each field. The parse feeds a watcher that notes repeats, because they can no longer be seen in
 * the finished document. Object and array forms share one field setter, driven by numbers counted
 * from 1 that the key table supplies. Writing sets the same keys one after another and has no
 * failure result.
 */
#include "settings/settings_json.h"

#include "app/page_args.h"

#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace capsulon {

namespace {

// The order is part of the format: a key's place here plus one is its number in `take_field` and
// its position in the array form. Moving an entry means changing the switch there and
// `link_handlers_position` as well.
constexpr std::array<std::string_view, 14> field_keys = {
    "clipboard_enabled", "shortcut_key",  "lyric_mode",         "ai_api_url",
    "ai_api_key",        "ai_model",      "is_reasoning_model", "indicator_color",
    "agent_window_size", "link_handlers", "weather_city",       "weather_lat",
    "weather_lon",       "auto_start"};

// Counted from 1, so it must stay equal to the place of "link_handlers" in `field_keys` plus one.
constexpr std::size_t link_handlers_position = 10;

bool is_link_handler_key(std::string_view key) {
    return key == "id" || key == "name" || key == "pattern" || key == "app_path" ||
           key == "enabled";
}

// nlohmann collapses repeated keys silently, so the parse is watched for them:
// a repeated field of the record or of a link handler fails the read, while
// repeats inside values that are skipped anyway do not matter.
class RepeatedKeyWatch {
  public:
    // Returning true keeps every parsed value, so watching never alters the document. The parser
    // reports a container by its start and end and a scalar by a value event, which is why both an
    // end and a value count as one element.
    bool on_event(nlohmann::json::parse_event_t event, const Json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
        case Event::object_start:
        case Event::array_start:
            frames_.push_back(Frame{kind_of_child(event == Event::object_start), {}, {}, 0});
            break;
        case Event::object_end:
        case Event::array_end:
            // The closed container leaves the stack first, so the count goes to its parent. After
            // the root closes the stack is empty and nothing is counted.
            frames_.pop_back();
            count_element();
            break;
        case Event::key:
            on_key(parsed.get<std::string>());
            break;
        case Event::value:
            count_element();
            break;
        }
        return true;
    }

    const std::optional<std::string>& repeated() const { return repeated_; }

  private:
    // Where a container sits decides whether its keys are watched: only `root_object` and
    // `handler_object` are, and `other` covers everything below skipped values.
    enum class Kind { root_object, root_array, handler_list, handler_object, other };
    struct Frame {
        Kind kind;
        std::set<std::string> keys;
        // The key whose value comes next; it tells `kind_of_child` which field a starting
        // container belongs to.
        std::string last_key;
        std::size_t elements;
    };

    // Classifies a container before its own frame is pushed, so the top of the stack is still its
    // parent. In the array form `elements` counts finished siblings: with 9 done, 9 + 1 equals 10
    // and the starting array is the handler list.
    Kind kind_of_child(bool is_object) const {
        if (frames_.empty()) {
            return is_object ? Kind::root_object : Kind::root_array;
        }
        const Frame& parent = frames_.back();
        const bool in_handlers_slot =
            (parent.kind == Kind::root_object && parent.last_key == "link_handlers") ||
            (parent.kind == Kind::root_array && parent.elements + 1 == link_handlers_position);
        if (in_handlers_slot && !is_object) {
            return Kind::handler_list;
        }
        if (parent.kind == Kind::handler_list && is_object) {
            return Kind::handler_object;
        }
        return Kind::other;
    }

    void on_key(const std::string& key) {
        Frame& frame = frames_.back();
        frame.last_key = key;
        // Each handler object has its own frame and key set, so two handlers may both have an
        // "id", while two "id" keys in one handler are a repeat.
        const bool watched = (frame.kind == Kind::root_object && settings_data_field_index(key)) ||
                             (frame.kind == Kind::handler_object && is_link_handler_key(key));
        // The insert must run for each watched key, so it comes before the test of `repeated_`,
        // which keeps the first repeat found for the error text.
        if (watched && !frame.keys.insert(key).second && !repeated_) {
            repeated_ = key;
        }
    }

    void count_element() {
        if (!frames_.empty()) {
            ++frames_.back().elements;
        }
    }

    std::vector<Frame> frames_;
    std::optional<std::string> repeated_;
};

// Like the other `take_` helpers, returns nothing on success and the error text otherwise, and
// assigns the field only once the value has passed.
std::optional<std::string> take_text(std::string& field, const Json& value) {
    if (!value.is_string()) {
        return json_type_error(value, "a string");
    }
    field = value.get<std::string>();
    return std::nullopt;
}

std::optional<std::string> take_flag(bool& field, const Json& value) {
    if (!value.is_boolean()) {
        return json_type_error(value, "a boolean");
    }
    field = value.get<bool>();
    return std::nullopt;
}

// Whole numbers are accepted too and become doubles, so 116 is stored as 116.0.
std::optional<std::string> take_number(double& field, const Json& value) {
    if (!value.is_number()) {
        return json_type_error(value, "f64");
    }
    const double number = value.get<double>();
    if (!std::isfinite(number)) {
        return std::string("number out of range");
    }
    field = number;
    return std::nullopt;
}

// `index` is the number from `settings_data_field_index` or the array position plus one. A number
// outside 1 to 14 changes nothing and counts as success.
std::optional<std::string> take_field(SettingsData& record, int index, const Json& value) {
    switch (index) {
    case 1:
        return take_flag(record.clipboard_enabled, value);
    case 2:
        return take_text(record.shortcut_key, value);
    case 3:
        return take_text(record.lyric_mode, value);
    case 4:
        return take_text(record.ai_api_url, value);
    case 5:
        return take_text(record.ai_api_key, value);
    case 6:
        return take_text(record.ai_model, value);
    case 7:
        return take_flag(record.is_reasoning_model, value);
    case 8:
        return take_text(record.indicator_color, value);
    case 9:
        return take_text(record.agent_window_size, value);
    case 10: {
        LinkHandlersRead read = link_handlers_from_json(value);
        if (!read.handlers) {
            return read.error;
        }
        // The list is replaced as a whole, and only after all of it was read without an error.
        record.link_handlers = std::move(*read.handlers);
        return std::nullopt;
    }
    case 11:
        return take_text(record.weather_city, value);
    case 12:
        return take_number(record.weather_lat, value);
    case 13:
        return take_number(record.weather_lon, value);
    case 14:
        return take_flag(record.auto_start, value);
    default:
        return std::nullopt;
    }
}

SettingsRead failure(std::string error) {
    return SettingsRead{std::nullopt, std::move(error)};
}

} // namespace

// Matches the exact spelling, case included. "clipboard_enabled" gives 1 and "auto_start" gives
// 14.
std::optional<int> settings_data_field_index(std::string_view key) {
    for (std::size_t index = 0; index < field_keys.size(); ++index) {
        if (field_keys[index] == key) {
            return static_cast<int>(index + 1);
        }
    }
    return std::nullopt;
}

SettingsRead read_settings_data(std::string_view text) {
    // The JSON library skips a byte-order mark of its own accord; the file must not have one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return failure("expected value at line 1 column 1");
    }
    // Refused before the parse, as a page call is: the record is three levels
    // deep, and a value nested far deeper only costs time to walk.
    if (nests_deeper_than(text, max_settings_depth)) {
        return failure("nested deeper than " + std::to_string(max_settings_depth) + " levels");
    }
    RepeatedKeyWatch watch;
    Json document;
    try {
        // The last two arguments make syntax errors throw and leave comments in the text as
        // errors. `watch` is captured by reference and outlives the parse.
        document = Json::parse(
            text,
            [&watch](int, nlohmann::json::parse_event_t event, Json& parsed) {
                return watch.on_event(event, parsed);
            },
            true, false);
    } catch (const Json::exception& error) {
        return failure(error.what());
    }
    // Checked before any field is read, so a repeat is reported even when a field also has the
    // wrong type.
    if (watch.repeated()) {
        return failure("duplicate field `" + *watch.repeated() + "`");
    }

    // Fields the text does not mention keep the values a fresh `SettingsData` starts with.
    SettingsData record;
    if (document.is_object()) {
        for (const auto& [key, value] : document.items()) {
            // Unknown keys are skipped, whatever type their value has.
            if (const std::optional<int> index = settings_data_field_index(key)) {
                if (auto error = take_field(record, *index, value)) {
                    return failure(*error);
                }
            }
        }
        return SettingsRead{std::move(record), {}};
    }
    if (document.is_array()) {
        // A shorter array is accepted and fills the leading fields only; 15 elements fail with
        // "invalid length 15".
        if (document.size() > field_keys.size()) {
            return failure("invalid length " + std::to_string(document.size()) +
                           ", expected fewer elements in array");
        }
        for (std::size_t position = 0; position < document.size(); ++position) {
            if (auto error =
                    take_field(record, static_cast<int>(position + 1), document[position])) {
                return failure(*error);
            }
        }
        return SettingsRead{std::move(record), {}};
    }
    return failure(json_type_error(document, "struct SettingsData"));
}

std::string settings_file_text(const SettingsData& record) {
    // The ordered object keeps insertion order, so the order of these assignments is the order in
    // the file.
    OrderedJson object = OrderedJson::object();
    object["clipboard_enabled"] = record.clipboard_enabled;
    object["shortcut_key"] = record.shortcut_key;
    object["lyric_mode"] = record.lyric_mode;
    object["ai_api_url"] = record.ai_api_url;
    object["ai_api_key"] = record.ai_api_key;
    object["ai_model"] = record.ai_model;
    object["is_reasoning_model"] = record.is_reasoning_model;
    object["indicator_color"] = record.indicator_color;
    object["agent_window_size"] = record.agent_window_size;
    object["link_handlers"] = link_handlers_to_json(record.link_handlers);
    object["weather_city"] = record.weather_city;
    object["weather_lat"] = record.weather_lat;
    object["weather_lon"] = record.weather_lon;
    object["auto_start"] = record.auto_start;
    // Bytes that are not valid UTF-8 become replacement characters, where the default handler
    // would throw. Non-ASCII text is written as it is, not as escapes.
    return object.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

} // namespace capsulon

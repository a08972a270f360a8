#include "app/page_args.h"

#include <string>
#include <utility>

namespace capsulon {

namespace {

// Builds the JSON value like the ordinary parser, and notes every key that an
// object names twice together with the JSON pointer of that object.
class RecordingBuilder {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Json result;
    DuplicateKeys duplicates;

    bool null() { return place(Json(nullptr)); }
    bool boolean(bool value) { return place(Json(value)); }
    bool number_integer(number_integer_t value) { return place(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return place(Json(value)); }
    bool number_float(number_float_t value, const string_t& /*text*/) { return place(Json(value)); }
    bool string(string_t& value) { return place(Json(std::move(value))); }
    bool binary(binary_t& value) { return place(Json::binary(std::move(value))); }

    bool start_object(std::size_t /*elements*/) { return open(Json::object()); }
    bool start_array(std::size_t /*elements*/) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        Frame& top = stack_.back();
        if (top.container->contains(name)) {
            duplicates[top.pointer].push_back(name);
            // The repeated key replaces the earlier value, and with it
            // whatever was noted inside that value.
            forget_below(top.pointer + "/" + json_pointer_segment(name));
        }
        top.key = name;
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const Json::exception& /*error*/) {
        return false;
    }

  private:
    struct Frame {
        Json* container;
        std::string pointer;
        std::string key;
    };

    // Stores a value where the parser is; returns where it went and its pointer.
    std::pair<Json*, std::string> store(Json value) {
        if (stack_.empty()) {
            result = std::move(value);
            return {&result, ""};
        }
        Frame& top = stack_.back();
        if (top.container->is_object()) {
            Json& slot = (*top.container)[top.key];
            slot = std::move(value);
            return {&slot, top.pointer + "/" + json_pointer_segment(top.key)};
        }
        const std::size_t index = top.container->size();
        top.container->push_back(std::move(value));
        // Only the innermost open container grows, so pointers on the stack stay valid.
        return {&top.container->back(), top.pointer + "/" + std::to_string(index)};
    }

    bool place(Json value) {
        store(std::move(value));
        return true;
    }

    bool open(Json empty_container) {
        auto [slot, pointer] = store(std::move(empty_container));
        stack_.push_back(Frame{slot, std::move(pointer), {}});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    void forget_below(const std::string& pointer) {
        auto it = duplicates.lower_bound(pointer);
        while (it != duplicates.end() && it->first.compare(0, pointer.size(), pointer) == 0) {
            const bool inside =
                it->first.size() == pointer.size() || it->first[pointer.size()] == '/';
            it = inside ? duplicates.erase(it) : std::next(it);
        }
    }

    std::vector<Frame> stack_;
};

} // namespace

ParsedArgs parse_page_args(std::string_view text) {
    RecordingBuilder builder;
    ParsedArgs parsed;
    if (!Json::sax_parse(text, &builder)) {
        return parsed; // not JSON: treated as no arguments object at all
    }
    parsed.value = std::move(builder.result);
    parsed.duplicates = std::move(builder.duplicates);
    parsed.valid = true;
    return parsed;
}

std::string json_pointer_segment(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (const char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace capsulon

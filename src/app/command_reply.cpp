#include "app/command_reply.h"

#include <array>
#include <charconv>
#include <cmath>

namespace capsulon {

CommandOutcome reply_null() {
    return {true, "null"};
}

CommandOutcome reply_bool(bool value) {
    return {true, value ? "true" : "false"};
}

std::string f32_json_text(float value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    // to_chars without a format gives the shortest text that reads back as the
    // same float, so one half is "0.5" and not a double's long expansion.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

CommandOutcome reply_f32(float value) {
    return {true, f32_json_text(value)};
}

CommandOutcome reply_text_list(const std::vector<std::string>& texts) {
    return {true, to_json_text(Json(texts))};
}

CommandOutcome reply_json(const Json& value) {
    return {true, to_json_text(value)};
}

CommandOutcome reply_record(const OrderedJson& value) {
    return {true, to_json_text(value)};
}

CommandOutcome reply_error(const std::string& text) {
    return {false, to_json_text(Json(text))};
}

CommandOutcome reply_null_or_error(const std::optional<std::string>& error) {
    return error ? reply_error(*error) : reply_null();
}

} // namespace capsulon

#pragma once
// How a command body's result becomes the answer to a page call.
#include "app/json.h"

#include <optional>
#include <string>
#include <vector>

namespace capsulon {

// ok: the reply as compact JSON text; !ok: the rejection value, always a JSON string.
struct CommandOutcome {
    bool ok = true;
    std::string json_text = "null";

    bool operator==(const CommandOutcome&) const = default;
};

CommandOutcome reply_null();
CommandOutcome reply_bool(bool value);
// Shortest decimal that reads back as the same single-precision value; null when not finite.
CommandOutcome reply_f32(float value);
CommandOutcome reply_text_list(const std::vector<std::string>& texts);
// A value built by the body: object keys come out sorted.
CommandOutcome reply_json(const Json& value);
// A typed record (or list of records, or null): field order kept.
CommandOutcome reply_record(const OrderedJson& value);
// Rejects the call with `text` as a JSON string.
CommandOutcome reply_error(const std::string& text);
// The common "nothing or an error text" body result.
CommandOutcome reply_null_or_error(const std::optional<std::string>& error);

// The shortest round-trip text of a float ("0.5", "1e-07"), or "null" when not finite.
std::string f32_json_text(float value);

} // namespace capsulon

#pragma once
// The AI service settings: reading them (key masked), saving them, and the
// rules that turn them into a request address and a reasoning-model guess.
#include "app/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace capsulon {

struct AppState;
class SettingsStore;

// "" for no key, "****" for up to 8 characters, else the first and last four
// characters around "...". Counts characters, not bytes.
std::string mask_api_key(std::string_view key);

// The chat-completions address for a base address the user typed.
std::string chat_completions_url(std::string_view base);

// True when the lower-cased model name holds a known reasoning-model marker.
bool name_suggests_reasoning(std::string_view model);

// True when an answer's `message` object carries reasoning: a non-null
// "reasoning_content" that is not an empty text, or any non-null "thinking".
bool detect_reasoning_field(const Json& message);

// {"api_key": masked, "api_url", "is_reasoning_model", "model"}.
Json ai_get_settings(const AppState& state);

// Stores the three texts as received, except a key equal to the stored key's
// masked form (the page sends its field back unchanged), then writes the
// settings file. The result is the file's write error; the values stay stored.
std::optional<std::string> ai_save_settings(AppState& state, const std::string& api_url,
                                            const std::string& api_key, const std::string& model,
                                            const SettingsStore& store);

} // namespace capsulon

/*
 * Reads and saves the AI settings and derives values from them. Reading returns the key in masked
 * form, and saving recognises that same form, so a page can send back what it was shown without
 * destroying the stored key. The remaining functions are pure: one completes a request address,
 * and two judge whether a model reasons, by its name or by a message it returned.
 */
#include "ai/ai_settings.h"

#include "app/app_state.h"
#include "app/utf8.h"
#include "settings/settings_file.h"

#include <array>
#include <cstddef>
#include <vector>

namespace capsulon {

namespace {

// Byte offsets where each character starts; a byte that is not valid UTF-8
// counts as a character of its own.
std::vector<std::size_t> character_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        starts.push_back(pos);
        char32_t ignored = 0;
        if (!decode_utf8(text, pos, ignored)) {
            ++pos;
        }
    }
    return starts;
}

// Lower-cases what can turn into the ASCII markers: ASCII letters and the
// Kelvin sign, whose lower case is "k". No other character lower-cases to an
// ASCII letter or digit, so the markers match as under full lower-casing.
std::string lower_for_markers(std::string_view text) {
    std::string lowered;
    lowered.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        char32_t code_point = 0;
        if (!decode_utf8(text, pos, code_point)) {
            lowered.push_back(text[pos++]);
            continue;
        }
        if (code_point >= U'A' && code_point <= U'Z') {
            lowered.push_back(static_cast<char>(code_point - U'A' + U'a'));
        } else if (code_point == U'\u212A') {
            lowered.push_back('k');
        } else {
            // Other characters are copied byte for byte, so nothing else in the name changes.
            lowered.append(text.substr(start, pos - start));
        }
    }
    return lowered;
}

} // namespace

std::string mask_api_key(std::string_view key) {
    if (key.empty()) {
        return "";
    }
    const auto starts = character_starts(key);
    // With nine characters one is hidden: "abcdefghi" becomes "abcd...fghi". With eight, head and
    // tail together would show the whole key.
    if (starts.size() <= 8) {
        return "****";
    }
    const std::size_t head_end = starts[4];
    const std::size_t tail_start = starts[starts.size() - 4];
    return std::string(key.substr(0, head_end)) + "..." + std::string(key.substr(tail_start));
}

std::string chat_completions_url(std::string_view base) {
    // The longest ending is tested first, so a complete address is not extended a second time.
    if (base.ends_with("/chat/completions")) {
        return std::string(base);
    }
    if (base.ends_with("/v1") || base.ends_with("/v1/")) {
        while (base.ends_with('/')) {
            base.remove_suffix(1);
        }
        return std::string(base) + "/chat/completions";
    }
    if (base.ends_with('/')) {
        return std::string(base) + "v1/chat/completions";
    }
    return std::string(base) + "/v1/chat/completions";
}

bool name_suggests_reasoning(std::string_view model) {
    static constexpr std::array<std::string_view, 7> markers = {
        "deepseek-r1", "deepseek_r1", "deepseek-reasoner", "o1", "o3", "o4", "qwq"};
    const std::string lowered = lower_for_markers(model);
    for (const auto marker : markers) {
        // A marker counts anywhere in the name: "My-O3-Mini" is lowered to "my-o3-mini" and
        // matches "o3".
        if (lowered.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool detect_reasoning_field(const Json& message) {
    if (!message.is_object()) {
        return false;
    }
    if (const auto reasoning = message.find("reasoning_content"); reasoning != message.end()) {
        // A null or empty text here does not settle the matter, as "thinking" is still looked at
        // below.
        if (!reasoning->is_null() &&
            !(reasoning->is_string() && reasoning->get_ref<const std::string&>().empty())) {
            return true;
        }
    }
    const auto thinking = message.find("thinking");
    return thinking != message.end() && !thinking->is_null();
}

Json ai_get_settings(const AppState& state) {
    const std::string api_url = state.ai_api_url->get();
    const std::string api_key = state.ai_api_key->get();
    const std::string model = state.ai_model->get();
    const bool is_reasoning_model = state.is_reasoning_model->load();
    return Json{{"api_url", api_url},
                {"api_key", mask_api_key(api_key)},
                {"model", model},
                {"is_reasoning_model", is_reasoning_model}};
}

std::optional<std::string> ai_save_settings(AppState& state, const std::string& api_url,
                                            const std::string& api_key, const std::string& model,
                                            const SettingsStore& store) {
    state.ai_api_url->set(api_url);
    state.ai_model->set(model);
    state.ai_api_key->update([&api_key](std::string& stored) {
        // The mask is computed from the value about to be replaced. If "abcdefghijkl" is stored,
        // receiving "abcd...ijkl" keeps it, while an empty text clears it.
        if (api_key != mask_api_key(stored)) {
            stored = api_key;
        }
    });
    // Runs after all three updates, so the file is written from the new values.
    return save_state_settings(state, store);
}

} // namespace capsulon

#pragma once
// Whether the configured model streams reasoning text before its answer.
#include "ai/ai_timeouts.h"

#include <optional>
#include <string>

namespace capsulon {

struct AppState;
class SettingsStore;

struct DetectionOutcome {
    bool is_reasoning_model = false;
    // The command's error; with a write error the flag is already stored.
    std::optional<std::string> error;
};

// Asks the service once (a short non-streaming request) and combines its
// verdict with the model-name rule; when the service cannot be asked or
// answers with an error, the name alone decides. Stores the result in the
// state and writes the settings file.
DetectionOutcome ai_detect_model_type(AppState& state, const SettingsStore& store,
                                      const AiTimeouts& timeouts = {});

} // namespace capsulon
